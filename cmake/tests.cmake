# The host build: the image's own sources and their tests, under the sanitizers.
find_package(GTest REQUIRED)
include(GoogleTest)

set(sanitizers -fsanitize=address,undefined -fno-sanitize-recover=all)
add_compile_options(-O1 -fno-omit-frame-pointer -fno-pie -Wno-sign-conversion
                    -Wno-missing-field-initializers ${sanitizers})
# Linked at a fixed address, so that tests can count on the memory from 1 to 2 GiB being free.
add_link_options(-no-pie ${sanitizers})

add_library(support STATIC
  tests/support/bytes.cpp tests/support/low_memory.cpp tests/support/process.cpp
  tests/support/xz_command.cpp)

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

set(xz_on_host ${xz_sources} tests/xz/boot_heap.cpp tests/xz/decoding.cpp tests/xz/hand_made.cpp)
add_test_program(xz_test ${xz_on_host}
  tests/xz/bad_stream_test.cpp tests/xz/heap_test.cpp tests/xz/round_trip_test.cpp)
add_fuzzer(xz_fuzzer 30000 ${xz_on_host} tests/xz/xz_fuzzer.cpp)
