# Run by the build (cmake -P): turns the remote watcher's Python source into a C++ constant.
# The helper travels inside one single-quoted shell word, so a single quote in it (or the
# raw string's closing delimiter) fails the build instead of breaking the command.
# Inputs: -DHELPER_SOURCE=<watch_helper.py> -DOUTPUT=<generated .cpp>
file(READ ${HELPER_SOURCE} helper_text)
string(FIND "${helper_text}" "'" quote_at)
if(NOT quote_at EQUAL -1)
  message(FATAL_ERROR "${HELPER_SOURCE}: holds a single quote (offset ${quote_at}); use double quotes")
endif()
string(FIND "${helper_text}" ")ombrel_helper\"" delimiter_at)
if(NOT delimiter_at EQUAL -1)
  message(FATAL_ERROR "${HELPER_SOURCE}: holds the raw string delimiter")
endif()
file(WRITE ${OUTPUT}.tmp
  "// Generated from src/sync/remote_watch/watch_helper.py by cmake/embed_watch_helper.cmake.\n"
  "#include \"sync/remote_watch/helper_script.hpp\"\n\n"
  "namespace ombrel::sync {\n\n"
  "std::string_view watch_helper_script() {\n"
  "  static constexpr std::string_view kScript = R\"ombrel_helper(${helper_text})ombrel_helper\";\n"
  "  return kScript;\n"
  "}\n\n"
  "}  // namespace ombrel::sync\n")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
