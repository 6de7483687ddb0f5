# The toolchain for the tests. Clang, because the fuzz targets need its libFuzzer.
set(CMAKE_CXX_COMPILER clang++)
