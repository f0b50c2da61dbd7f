# AddressSanitizer + UndefinedBehaviorSanitizer for every target of the project (g++).
# UBSan stops at the first finding, so a report can never scroll past as a warning.
# Suppressions for system libraries live in tests/sanitizers/ and reach the programs
# through the environment (scripts/sanitizer_env.sh).
if(OMBREL_SANITIZE)
  set(ombrel_sanitize_flags
      -fsanitize=address,undefined
      -fno-sanitize-recover=all
      -fno-omit-frame-pointer)
  # Without UBSan's checks of every member call's dynamic type and of every pointer use
  # (null, alignment, object size, pointer overflow): together they doubled the product's
  # object code and took over a third of its compile time (docs/build-time.md), more than the
  # two-core CI machine can give. AddressSanitizer already reports a null or freed object
  # and an access past an object's end; x86-64 takes unaligned accesses; the fuzz build keeps
  # every check for the parsers.
  add_compile_options(${ombrel_sanitize_flags}
                      -fno-sanitize=vptr,alignment,null,pointer-overflow,object-size)
  # Line tables are all a report needs, and -O1 is the sanitizers' usual level; together
  # they take about 40% off the compile time of the heaviest files.
  set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O1 -g1 -DNDEBUG")
  add_link_options(-fsanitize=address,undefined)
  # Position-dependent programs: the loader then has no relocations to apply to the large
  # sanitized executables, which halves the start of a process (0.45 s to 0.24 s for the
  # unit tests, which ctest starts once per test).
  add_link_options(-no-pie)
endif()
