# The libFuzzer build (clang; scripts/fuzz.sh configures it in build-fuzz/). Every object
# carries the fuzzer's coverage instrumentation and both sanitizers; only the fuzz targets
# link libFuzzer's main.
if(OMBREL_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "OMBREL_FUZZ needs clang (scripts/fuzz.sh sets CMAKE_CXX_COMPILER)")
  endif()
  add_compile_options(
    -fsanitize=fuzzer-no-link,address,undefined
    -fno-sanitize-recover=all
    -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  # Asio looks for clang's old coroutine TS; clang 14 has the standard coroutines, which
  # Asio's own test for them (ASIO_HAS_STD_COROUTINE) already finds.
  add_compile_definitions(ASIO_HAS_CO_AWAIT=1)
endif()
