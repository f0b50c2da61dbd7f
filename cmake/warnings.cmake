# Every target of the project gets the same warning set through this interface library.
add_library(ombrel_warnings INTERFACE)
target_compile_options(ombrel_warnings INTERFACE
  -Wall -Wextra -Wpedantic $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local> -Wnon-virtual-dtor
  -Wimplicit-fallthrough
  # g++ 12 pairs Asio's coroutine-frame operator delete with the aligned_alloc inside its
  # operator new once both are inlined into our code, and reports a mismatch that is not one.
  $<$<CXX_COMPILER_ID:GNU>:-Wno-mismatched-new-delete>)
if(OMBREL_WERROR)
  target_compile_options(ombrel_warnings INTERFACE -Werror)
endif()
