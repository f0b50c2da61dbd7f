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
  add_link_options(-fsanitize=address,undefined)
endif()
