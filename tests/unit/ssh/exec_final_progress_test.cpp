/*
 * Table-checks exec_final_progress, which turns a command's outcome into the last progress record
 * for path "cmd". In every case here the record is finalizing and done, followed by an error or
 * cancelled field chosen by how the run ended.
 */
#include <gtest/gtest.h>

#include "ssh/exec/exec_with_progress.hpp"

namespace ombrel::ssh {
namespace {

AppError fallback(const char* detail) { return AppError{ErrorCode::kErrorFallback, detail}; }

TEST(ExecFinalProgress, HowTheRunEndedDecidesTheLastEvent) {
  struct Case {
    const char* name;
    Expected<ExecOutput, AppError> outcome;
    const char* json;
  };
  const char* head =
      R"({"completed":0,"total":0,"currentPath":"cmd","stage":"finalizing","done":true)";
  // A zero exit code adds nothing. Otherwise the error is the trimmed standard error, else the
  // trimmed standard output, else "exit code N". An exec error counts as cancelled only when its
  // detail is exactly "cancelled"; any other shows in its code-and-detail display form.
  const Case cases[] = {
      {"exit 0 ignores the output", ExecOutput{"out", "warning", 0}, "}"},
      {"standard error first", ExecOutput{"out\n", "denied\n", 1}, R"(,"error":"denied"})"},
      {"blank standard error: standard output", ExecOutput{"  out \n", " \n\t", 1},
       R"(,"error":"out"})"},
      {"Unicode white space trimmed", ExecOutput{"", "\u3000denied\u00a0", 1},
       R"(,"error":"denied"})"},
      {"inner white space kept", ExecOutput{"", "no\n such file\n", 1},
       R"(,"error":"no\n such file"})"},
      {"nothing printed", ExecOutput{"", "", 2}, R"(,"error":"exit code 2"})"},
      {"negative exit code", ExecOutput{"\n", "", -1}, R"(,"error":"exit code -1"})"},
      {"cancelled", unexpected(fallback("cancelled")), R"(,"cancelled":true})"},
      {"time-out in its display form", unexpected(fallback("command timed out after 1s")),
       R"(,"error":"error.fallback: command timed out after 1s"})"},
      {"only the exact word cancels", unexpected(fallback("cancelled by the server")),
       R"(,"error":"error.fallback: cancelled by the server"})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fs_progress_json(exec_final_progress("cmd", c.outcome)).dump(),
              std::string(head) + c.json)
        << c.name;
  }
}

}  // namespace
}  // namespace ombrel::ssh
