# Libraries from Debian's packages (scripts/setup.sh installs them).
find_package(Threads REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_path(ASIO_INCLUDE_DIR asio.hpp REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBSSH REQUIRED IMPORTED_TARGET libssh>=0.10)
find_package(OpenSSL REQUIRED)
find_path(IDN2_INCLUDE_DIR idn2.h REQUIRED)
find_library(IDN2_LIBRARY idn2 REQUIRED)

add_library(ombrel_asio INTERFACE)
target_include_directories(ombrel_asio SYSTEM INTERFACE ${ASIO_INCLUDE_DIR})
target_compile_definitions(ombrel_asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED)
target_link_libraries(ombrel_asio INTERFACE Threads::Threads)

add_library(ombrel_idn2 INTERFACE)
target_include_directories(ombrel_idn2 SYSTEM INTERFACE ${IDN2_INCLUDE_DIR})
target_link_libraries(ombrel_idn2 INTERFACE ${IDN2_LIBRARY})

# The heavy headers nearly every source includes: the base layer's precompiled header, which
# the other layers reuse, and the start of the test code's own (cmake/test_code.cmake).
set(OMBREL_PCH_HEADERS
  <nlohmann/json.hpp>
  <asio/awaitable.hpp>
  <asio/co_spawn.hpp>
  <asio/io_context.hpp>
  <asio/post.hpp>
  <asio/thread_pool.hpp>
  <asio/use_awaitable.hpp>)

# Adds a static library of one source folder: sources, the layer's public dependencies,
# the shared warnings and the shared precompiled header.
function(ombrel_layer name)
  cmake_parse_arguments(arg "" "" "SOURCES;DEPENDS" ${ARGN})
  add_library(${name} STATIC ${arg_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${arg_DEPENDS} PRIVATE ombrel_warnings)
  if(NOT name STREQUAL "ombrel_base")
    target_precompile_headers(${name} REUSE_FROM ombrel_base)
  endif()
endfunction()
