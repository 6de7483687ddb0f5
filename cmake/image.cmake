# The image's code: freestanding, position-independent A32 without unaligned access or floating
# point. It is compiled once; image/pack links it with a kernel.
enable_language(ASM)

set(libfdt ${PROJECT_SOURCE_DIR}/build/libfdt/usr)
include_directories(SYSTEM ${libfdt}/include)
add_compile_options(
  -marm -mfloat-abi=soft -mno-unaligned-access -fno-short-enums -ffreestanding -fpie
  -Wa,--fatal-warnings
  "$<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions;-fno-rtti;-include;runtime/hidden.h>")

# ARMv4 is what lets one image serve every processor family.
add_library(boot STATIC ${boot_sources}
  boot/caches.S boot/console.cpp boot/entry.S boot/fatal.cpp boot/handover.S boot/hyp_stub.S
  boot/unpack_kernel.cpp image/data.S image/header.S)
target_compile_options(boot PRIVATE -march=armv4 -Os)

add_library(runtime STATIC ${runtime_sources}
  runtime/string.cpp runtime/system_registers.S runtime/traps.S)
target_compile_options(runtime PRIVATE -march=armv4 -Os)

add_library(xz STATIC ${xz_sources})
target_compile_options(xz PRIVATE -march=armv4 -mtune=cortex-a15 -Os)
# The files that touch every byte. GCC's loop counters cost them registers and post-increments.
set_source_files_properties(xz/crc32.cpp xz/filter.cpp xz/lzma.cpp
  PROPERTIES COMPILE_OPTIONS "-O2;-fno-ivopts;-fno-tree-loop-ivcanon")

# Firmware may be Thumb code, so the stub needs the interworking calls and returns of ARMv7.
add_library(efi_stub STATIC ${efi_stub_sources})
target_compile_options(efi_stub PRIVATE -march=armv7-a -Os)

add_custom_command(OUTPUT image.ld
  COMMAND ${CMAKE_ASM_COMPILER} -E -P -x c -I ${PROJECT_SOURCE_DIR}
          ${PROJECT_SOURCE_DIR}/image/image.ld -o image.ld
  DEPENDS image/image.ld image/layout.h VERBATIM)

# The programs that tests run on the emulated board, as flat binaries.
function(add_guest name)
  set(script ${PROJECT_SOURCE_DIR}/tests/support/guest/guest.ld)
  add_executable(${name}.elf ${ARGN})
  target_compile_options(${name}.elf PRIVATE -march=armv4 -O2)
  target_link_options(${name}.elf PRIVATE -nostdlib -T ${script}
                      LINKER:--no-enum-size-warning,--no-warn-rwx-segments,-z,noexecstack)
  target_link_libraries(${name}.elf runtime ${libfdt}/lib/arm-linux-gnueabi/libfdt.a runtime)
  set_target_properties(${name}.elf PROPERTIES LINK_DEPENDS ${script})
  add_custom_command(OUTPUT ${name} COMMAND ${CMAKE_OBJCOPY} -O binary ${name}.elf ${name}
                     DEPENDS ${name}.elf VERBATIM)
endfunction()
add_guest(test_kernel tests/support/guest/kernel.cpp tests/support/guest/kernel_start.S)
add_guest(test_loader tests/support/guest/loader.S)

# Packing the test kernel makes every build check the layout's invariants.
add_custom_command(OUTPUT test_image test_image.elf
  COMMAND ${PROJECT_SOURCE_DIR}/image/pack test_kernel test_image 0 test_image.elf
  DEPENDS boot efi_stub runtime xz ${PROJECT_BINARY_DIR}/image.ld ${PROJECT_BINARY_DIR}/test_kernel
          image/link image/pack image/payload.S VERBATIM)
add_custom_target(images ALL DEPENDS test_image test_loader)
