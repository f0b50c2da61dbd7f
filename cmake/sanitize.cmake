# AddressSanitizer + UndefinedBehaviorSanitizer for every target of the project (g++).
# UBSan stops at the first finding, so a report can never scroll past as a warning.
# Suppressions for system libraries live in tests/sanitizers/ and reach the programs
# through the environment (scripts/sanitizer_env.sh).
if(OMBREL_SANITIZE)
  set(ombrel_sanitize_flags
      -fsanitize=address,undefined
      -fno-sanitize-recover=all
      -fno-omit-frame-pointer)
  add_compile_options(${ombrel_sanitize_flags})
  # Line tables are all a report needs, and -O1 is the sanitizers' usual level; together
  # they take about 40% off the compile time of the heaviest files.
  set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O1 -g1 -DNDEBUG")
  add_link_options(-fsanitize=address,undefined)
endif()
