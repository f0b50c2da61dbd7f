/*
 * Maps error codes to their dotted texts and back. parse_app_error matches the start of a failure
 * text against the table in order, takes what follows a ':' as the detail and trims it.
 * format_app_error and error_text build the text form, and the JSON writers emit "code" and an
 * optional "detail".
 */
#include "base/app_error.hpp"

#include "base/utf8.hpp"

namespace ombrel {

const std::array<std::string_view, kErrorCodeCount> kErrorCodeTexts = {
    "archive.unsupported_format",
    "archive.spawn_blocking_failed",
    "archive.command_failed",
    "archive.source_path_missing",
    "archive.source_filename_unparseable",
    "archive.list_failed",
    "archive.extract_failed",
    "sftp.ssh_session_not_found",
    "sftp.open_channel_failed",
    "sftp.request_subsystem_failed",
    "sftp.init_subsystem_failed",
    "sftp.close_subsystem_failed",
    "sftp.readdir_failed",
    "sftp.mkdir_failed",
    "sftp.chmod_failed",
    "sftp.rename_failed",
    "sftp.create_file_failed",
    "proc.ssh_session_not_found",
    "proc.ps_failed",
    "proc.kill_failed",
    "proc.permission_denied",
    "proc.invalid_pid",
    "svc.list_failed",
    "svc.start_failed",
    "svc.stop_failed",
    "svc.restart_failed",
    "cron.unavailable",
    "cron.list_failed",
    "cron.save_failed",
    "ssh.host_key_rejected",
    "ssh.host_key_confirmation_timeout",
    "ssh.host_key_confirmation_unavailable",
    "ssh.host_key_verification_failed",
    "ssh.host_key_save_failed",
    "ssh.host_key_request_expired",
    "ssh.known_hosts_entry_not_found",
    "ssh.known_hosts_read_failed",
    "ssh_config.read_failed",
    "ssh_config.home_unavailable",
    "ssh.password_missing_in_vault",
    "ssh.connect_failed_or_timeout",
    "ssh.channel_capacity",
    "ssh.pool_exhausted",
    "ssh.connection_superseded",
    "ssh.host_config_missing",
    "ssh.invalid_jump_chain",
    "serial.config_missing",
    "tunnel.rule_missing",
    "sftp.sync_invalid_exclusion",
    "sftp.sync_path_missing",
    "sftp.sync_path_permission",
    "sftp.sync_cancelled",
    "error.fallback",
};

// Ties kErrorCodeCount to the enum: kErrorFallback must stay the last enumerator.
static_assert(static_cast<std::size_t>(ErrorCode::kErrorFallback) + 1 == kErrorCodeCount);

std::string_view error_code_text(ErrorCode code) {
  return kErrorCodeTexts[static_cast<std::size_t>(code)];
}

AppError parse_app_error(std::string_view text) {
  for (std::size_t index = 0; index < kErrorCodeCount; ++index) {
    const std::string_view code = kErrorCodeTexts[index];
    if (!text.starts_with(code)) continue;
    const std::string_view rest = text.substr(code.size());
    // A code counts only alone or followed by ':', so "svc.list_failedx" does not match
    // svc.list_failed; "sftp.mkdir_failed: denied" gives detail "denied".
    if (!rest.empty() && rest.front() != ':') continue;
    AppError error{static_cast<ErrorCode>(index), std::nullopt};
    if (!rest.empty()) {
      // A detail that is empty after trimming, as in "cron.list_failed: ", stays absent rather
      // than "".
      const std::string_view detail = trim_unicode_white_space(rest.substr(1));
      if (!detail.empty()) error.detail = std::string(detail);
    }
    return error;
  }
  // The whole untrimmed text becomes the detail; a text starting "error.fallback:" instead matches
  // the table entry itself.
  return AppError{ErrorCode::kErrorFallback, std::string(text)};
}

std::string format_app_error(const AppError& error) {
  std::string text(error_code_text(error.code));
  // Formatting and parsing again gives back the same error unless the detail is empty or has
  // surrounding white space.
  if (error.detail) {
    text += ": ";
    text += *error.detail;
  }
  return text;
}

Json error_code_to_json(ErrorCode code) {
  return std::string(error_code_text(code));
}

Json app_error_to_json(const AppError& error) {
  Json out = Json::object();
  write_app_error(error, out);
  return out;
}

void write_app_error(const AppError& error, Json& out) {
  out["code"] = error_code_to_json(error.code);
  if (error.detail) out["detail"] = *error.detail;
}

bool error_is(const AppError& error, std::string_view word) {
  // The detail is checked first, so a detail equal to `word` matches whatever the code.
  if (error.detail && *error.detail == word) return true;
  return error_code_text(error.code) == word;
}

std::string error_text(ErrorCode code, std::string_view detail) {
  std::string text(error_code_text(code));
  // ": " is written even for an empty detail, which parse_app_error reads back as no detail.
  text += ": ";
  text += detail;
  return text;
}

}  // namespace ombrel
