# The tests' and benchmarks' own code. Each kind has a precompiled header of its own: the
# heavy headers of the base layer and its framework (GoogleTest, Google Benchmark), which
# every file of that kind includes. In the sanitizer build that code is compiled without
# optimisation and with AddressSanitizer only: the product's libraries keep -O1 and both
# sanitizers there, the tests spend their time in the product and its peers, and so the
# test code compiles in less than half the time (docs/build-time.md).

# A target that only holds the precompiled header of one kind of test code.
function(ombrel_test_code_pch name)
  cmake_parse_arguments(arg "" "" "HEADERS;LIBRARIES" ${ARGN})
  set(source ${PROJECT_BINARY_DIR}/generated/${name}.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "// Holds the precompiled header of ${name}.\n")
  add_library(${name} OBJECT ${source})
  target_link_libraries(${name} PRIVATE ombrel_base ${arg_LIBRARIES} ombrel_warnings)
  target_precompile_headers(${name} PRIVATE ${OMBREL_PCH_HEADERS} ${arg_HEADERS})
  ombrel_test_code_options(${name})
endfunction()

function(ombrel_test_code_options target)
  if(OMBREL_SANITIZE)
    target_compile_options(${target} PRIVATE -O0 -fno-sanitize=undefined)
  endif()
endfunction()

# Test code of the kind whose header `pch` holds.
function(ombrel_test_code target pch)
  target_precompile_headers(${target} REUSE_FROM ${pch})
  ombrel_test_code_options(${target})
endfunction()
