# Fuzz targets: with GK_FUZZ on and a compiler that links -fsanitize=fuzzer
# (clang with its runtime), every library is built with the fuzzer's
# coverage instrumentation and tests/fuzz builds libFuzzer programs. Without
# it tests/fuzz builds the same targets over a plain replay driver, which
# runs the seed corpora and the regression inputs once.
include(CheckCXXSourceCompiles)

set(GK_FUZZ_LIBFUZZER OFF)
if(GK_FUZZ)
  set(CMAKE_REQUIRED_FLAGS "-fsanitize=fuzzer")
  set(CMAKE_REQUIRED_LINK_OPTIONS "-fsanitize=fuzzer")
  check_cxx_source_compiles([[
    #include <cstddef>
    #include <cstdint>
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }
  ]] GK_HAVE_LIBFUZZER)
  unset(CMAKE_REQUIRED_FLAGS)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
  if(GK_HAVE_LIBFUZZER)
    set(GK_FUZZ_LIBFUZZER ON)
    add_compile_options(-fsanitize=fuzzer-no-link)
  else()
    message(STATUS "The compiler cannot link -fsanitize=fuzzer: fuzz targets are built as replay drivers only")
  endif()
endif()
