# The host build: the image's own sources and their tests, under the sanitizers.
find_package(GTest REQUIRED)
include(GoogleTest)

set(sanitizers -fsanitize=address,undefined -fno-sanitize-recover=all)
add_compile_options(-O1 -fno-omit-frame-pointer -fno-pie -Wno-sign-conversion
                    -Wno-missing-field-initializers ${sanitizers})
# Linked at a fixed address, so that tests can count on the memory from 1 to 2 GiB being free.
add_link_options(-no-pie ${sanitizers})

file(GLOB support_sources CONFIGURE_DEPENDS tests/support/*.cpp)
add_library(support STATIC ${support_sources})
target_compile_definitions(support PUBLIC PROJECT_ROOT="${PROJECT_SOURCE_DIR}")
target_link_libraries(support PUBLIC fdt unicorn)

function(add_test_program name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} support GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
                       PROPERTIES TIMEOUT 600)
endfunction()

# CTest runs a fuzzer briefly with a fixed seed; run the program by hand for longer.
function(add_fuzzer name runs)
  add_executable(${name} ${ARGN})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer -fno-sanitize-coverage=trace-cmp)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} support)
  add_test(NAME ${name} COMMAND ${name} -seed=1 -runs=${runs} -timeout=20)
  set_tests_properties(${name} PROPERTIES TIMEOUT 600)
endfunction()

file(GLOB xz_tests CONFIGURE_DEPENDS tests/xz/*_test.cpp)
set(xz_on_host ${xz_sources} tests/xz/boot_heap.cpp tests/xz/decoding.cpp tests/xz/hand_made.cpp)
add_test_program(xz_test ${xz_on_host} ${xz_tests})
add_fuzzer(xz_fuzzer 30000 ${xz_on_host} tests/xz/xz_fuzzer.cpp)

file(GLOB boot_tests CONFIGURE_DEPENDS tests/boot/*.cpp tests/image/*.cpp tests/runtime/*.cpp)
add_test_program(boot_test ${boot_sources} ${runtime_sources} ${boot_tests})

file(GLOB efi_stub_tests CONFIGURE_DEPENDS tests/efi_stub/*_test.cpp)
set(efi_stub_on_host ${efi_stub_sources} ${runtime_sources})
add_test_program(efi_stub_test ${efi_stub_on_host} ${efi_stub_tests})
add_fuzzer(load_options_fuzzer 5000 ${efi_stub_on_host} tests/efi_stub/load_options_fuzzer.cpp)

add_test(NAME make_boot COMMAND ${PROJECT_SOURCE_DIR}/tools/boot)
