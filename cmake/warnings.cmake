# Every target of the project gets the same warning set through this interface library.
add_library(ombrel_warnings INTERFACE)
target_compile_options(ombrel_warnings INTERFACE
  -Wall -Wextra -Wpedantic $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local> -Wnon-virtual-dtor
  -Wimplicit-fallthrough)
if(OMBREL_WERROR)
  target_compile_options(ombrel_warnings INTERFACE -Werror)
endif()
