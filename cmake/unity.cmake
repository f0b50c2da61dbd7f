# Each target's sources are compiled in batches, one translation unit per batch: most of an
# object's time goes to the Asio, nlohmann-json and standard-library templates every file
# instantiates again, so a batch pays for them once (docs/build-time.md has the figures).
# File-local names therefore have to be unique within a target.
option(OMBREL_UNITY_BUILD "Compile each target's sources in batches" ON)
set(OMBREL_UNITY_BATCH_SIZE 8 CACHE STRING "Sources per batch of a unity build")
if(OMBREL_UNITY_BUILD)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE ${OMBREL_UNITY_BATCH_SIZE})
endif()
if(OMBREL_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # g++ takes every source a batch includes for a header, and warns when a type local to it
  # (an anonymous namespace's, a lambda's, a coroutine frame holding one) becomes part of
  # another type: a real ODR hazard in a header, none in a source file.
  add_compile_options(-Wno-subobject-linkage)
endif()
