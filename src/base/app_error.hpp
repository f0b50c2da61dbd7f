#pragma once

// The error value that leaves the core. Inside the core a failure is a text, either a bare
// code ("ssh.connect_failed_or_timeout") or a code, ": " and a detail; at the boundary the
// text becomes an AppError by parse_app_error. The interface keeps the same code table in
// the same order, so the order below is part of the contract.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/expected.hpp"
#include "base/json.hpp"

namespace ombrel {

enum class ErrorCode : std::uint8_t {
  kArchiveUnsupportedFormat,
  kArchiveSpawnBlockingFailed,
  kArchiveCommandFailed,
  kArchiveSourcePathMissing,
  kArchiveSourceFilenameUnparseable,
  kArchiveListFailed,
  kArchiveExtractFailed,
  kSftpSshSessionNotFound,
  kSftpOpenChannelFailed,
  kSftpRequestSubsystemFailed,
  kSftpInitSubsystemFailed,
  kSftpCloseSubsystemFailed,
  kSftpReaddirFailed,
  kSftpMkdirFailed,
  kSftpChmodFailed,
  kSftpRenameFailed,
  kSftpCreateFileFailed,
  kProcSshSessionNotFound,
  kProcPsFailed,
  kProcKillFailed,
  kProcPermissionDenied,
  kProcInvalidPid,
  kSvcListFailed,
  kSvcStartFailed,
  kSvcStopFailed,
  kSvcRestartFailed,
  kCronUnavailable,
  kCronListFailed,
  kCronSaveFailed,
  kSshHostKeyRejected,
  kSshHostKeyConfirmationTimeout,
  kSshHostKeyConfirmationUnavailable,
  kSshHostKeyVerificationFailed,
  kSshHostKeySaveFailed,
  kSshHostKeyRequestExpired,
  kSshKnownHostsEntryNotFound,
  kSshKnownHostsReadFailed,
  kSshConfigReadFailed,
  kSshConfigHomeUnavailable,
  kSshPasswordMissingInVault,
  kSshConnectFailedOrTimeout,
  kSshChannelCapacity,
  kSshPoolExhausted,
  kSshConnectionSuperseded,
  kSshHostConfigMissing,
  kSshInvalidJumpChain,
  kSerialConfigMissing,
  kTunnelRuleMissing,
  kSftpSyncInvalidExclusion,
  kSftpSyncPathMissing,
  kSftpSyncPathPermission,
  kSftpSyncCancelled,
  kErrorFallback,
};

inline constexpr std::size_t kErrorCodeCount = 53;

// The dotted text of every code, indexed by the code's value.
extern const std::array<std::string_view, kErrorCodeCount> kErrorCodeTexts;

std::string_view error_code_text(ErrorCode code);

struct AppError {
  ErrorCode code = ErrorCode::kErrorFallback;
  // Absent and present-but-empty are different states: JSON leaves out the first and
  // writes "" for the second.
  std::optional<std::string> detail;

  friend bool operator==(const AppError&, const AppError&) = default;
};

// Turns a failure text into an AppError; never fails. A text that names no code becomes
// error.fallback carrying the whole text.
AppError parse_app_error(std::string_view text);

// The code text, or the code text, ": " and the detail.
std::string format_app_error(const AppError& error);

Json error_code_to_json(ErrorCode code);
Json app_error_to_json(const AppError& error);
// Writes the same members into an object that is part of a larger record.
void write_app_error(const AppError& error, Json& out);

// True when the detail is present and equals `word`, or when the code text equals it.
// Tells a cancelled or paused job from a failed one.
bool error_is(const AppError& error, std::string_view word);

// Builds the core's failure text "code: detail".
std::string error_text(ErrorCode code, std::string_view detail);

// The usual result of a core operation: a value or a failure text.
template <class T>
using Result = Expected<T, std::string>;

}  // namespace ombrel
