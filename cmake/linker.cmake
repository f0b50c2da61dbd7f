# LLVM's linker when it is there (scripts/setup.sh installs it): it links the large
# sanitized test programs in a quarter of GNU ld's time (docs/build-time.md).
find_program(OMBREL_LLD ld.lld)
if(OMBREL_LLD)
  add_link_options(-fuse-ld=lld)
endif()
