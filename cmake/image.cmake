# The image's code: freestanding, position-independent A32 without unaligned access or floating
# point. It is compiled once; image/pack links it with a kernel.
add_compile_options(
  -marm -mfloat-abi=soft -mno-unaligned-access -fno-short-enums -ffreestanding -fpie
  -fvisibility=hidden -ffile-prefix-map=${PROJECT_SOURCE_DIR}/=
  "$<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions;-fno-rtti>")

# ARMv4 is what lets one image serve every processor family.
add_library(xz STATIC ${xz_sources})
target_compile_options(xz PRIVATE -march=armv4 -mtune=cortex-a15 -O2)
