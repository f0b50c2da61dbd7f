# Every target of the project gets the same warning set through this interface library.
add_library(ombrel_warnings INTERFACE)
target_compile_options(ombrel_warnings INTERFACE
  -Wall -Wextra -Wpedantic $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local> -Wnon-virtual-dtor
  -Wimplicit-fallthrough
  # g++ 12 pairs Asio's coroutine-frame operator delete with the aligned_alloc inside its
  # operator new once both are inlined into our code, and reports a mismatch that is not one.
  $<$<CXX_COMPILER_ID:GNU>:-Wno-mismatched-new-delete>
  # At -O3 g++ 12 follows inlined std::string and std::copy paths into impossible
  # branches (sizes above PTRDIFF_MAX, writes into a region of size 0) and misreads Asio's
  # coroutine frames as non-heap objects. The other builds keep both checks.
  $<$<AND:$<CXX_COMPILER_ID:GNU>,$<CONFIG:Release>>:-Wno-stringop-overflow -Wno-free-nonheap-object>)
if(OMBREL_WERROR)
  target_compile_options(ombrel_warnings INTERFACE -Werror)
endif()
