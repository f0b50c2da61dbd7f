/*
 * Builds the command table: each entry binds a command name to its handler function, a dispatch
 * mode and the argument descriptors that read the call's payload. inline_command entries run on
 * the delivering thread and reply before dispatch returns. task_command entries run as a coroutine
 * on the runtime, and runner_command entries run inline but start their own runner task. The one
 * deferred_command entry answers through a completion called later. In every entry, context
 * arguments come before JSON keys, and descriptors follow the order of the handler's parameters.
 */
#include "commands/command_table.hpp"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/system_utils/clipboard_text.hpp"
#include "app/system_utils/host_probe.hpp"
#include "app/system_utils/key_fingerprint.hpp"
#include "app/system_utils/open_and_reveal.hpp"
#include "app/system_utils/shells.hpp"
#include "app/tray_commands.hpp"
#include "app/tray_state.hpp"
#include "app/updater/update_commands.hpp"
#include "app/vault_commands.hpp"
#include "base/json.hpp"
#include "base/json_read.hpp"
#include "base/one_of.hpp"
#include "commands/agent_status_command.hpp"
#include "commands/arguments.hpp"
#include "commands/pending_record.hpp"
#include "commands/store_commands.hpp"
#include "commands/transfer_argument_kinds.hpp"
#include "connections/connection_commands.hpp"
#include "connections/forward_commands.hpp"
#include "connections/known_hosts_commands.hpp"
#include "connections/pane_commands.hpp"
#include "connections/quick_secrets.hpp"
#include "connections/ssh_config_import.hpp"
#include "files/archive_commands.hpp"
#include "files/editor_files.hpp"
#include "files/editor_launch.hpp"
#include "files/local_file_commands.hpp"
#include "files/local_progress_commands.hpp"
#include "files/pick_commands.hpp"
#include "files/preview_files.hpp"
#include "files/remote_file_commands.hpp"
#include "files/remote_progress_commands.hpp"
#include "hosttools/cron_commands.hpp"
#include "hosttools/process_commands.hpp"
#include "hosttools/remote_runner.hpp"
#include "hosttools/service_commands.hpp"
#include "sync/compare_commands.hpp"
#include "sync/rules/sync_rule_commands.hpp"
#include "sync/plan_apply.hpp"
#include "plugins/plugin_package.hpp"
#include "plugins/plugin_process_commands.hpp"
#include "plugins/plugin_store_commands.hpp"
#include "plugins/sidecar_commands.hpp"
#include "plugins/web_pane_commands.hpp"
#include "ssh/commands.hpp"
#include "ssh/exec/exec_stream.hpp"
#include "ssh/exec/exec_with_progress.hpp"
#include "ssh/forwards/forward_commands.hpp"
#include "ssh/forwards/gateway_ports.hpp"
#include "ssh/progress/progress_operations.hpp"
#include "ssh/proxy/system_proxy_command.hpp"
#include "terminal/commands.hpp"
#include "terminal/font_cache.hpp"
#include "terminal/font_families.hpp"
#include "terminal/terminal_image.hpp"
#include "transfers/conflict_commands.hpp"
#include "transfers/file_operation_command.hpp"
#include "transfers/folder_start_commands.hpp"
#include "transfers/operation_registry.hpp"
#include "transfers/query_commands.hpp"
#include "transfers/remote_search.hpp"
#include "transfers/spec_commands.hpp"
#include "transfers/start_commands.hpp"

namespace ombrel::commands {
namespace {

// Short names for the argument kinds, so that each entry reads like its contract.
template <class T> using Req = Required<T>;
// Req<T> makes an absent key an argument error, while Opt<T> holds std::optional<T>: an absent key
// or a JSON null becomes an empty optional, and only other values are converted to T. For
// pty_attach, both {"ptyId":"p1"} and {"ptyId":"p1","afterSeq":null} pass an empty afterSeq.
// pty_detach called with {} fails with "invalid argument `ptyId` for command `pty_detach`: missing
// required key".
template <class T> using Opt = Optional<T>;
// Pending<Name> names PendingRecord by a FixedString template argument, so each distinct name
// gives a distinct type.
template <FixedString Name> using Pending = PendingRecord<Name>;
// List<T> is the type a JSON array argument is read into, as for the panes and hosts of
// connection_panes; TextList is the same shape for plain strings.
template <class T> using List = std::vector<T>;
// Map<T> is keyed by std::string, matching JSON object keys, and std::map keeps those keys in
// sorted order whatever order the payload used.
template <class T> using Map = std::map<std::string, T>;
using Text = std::string;
using U8 = std::uint8_t;
using U16 = std::uint16_t;
using U32 = std::uint32_t;
using U64 = std::uint64_t;
using Size = MachineSize;
using Bool = bool;
using TextList = std::vector<std::string>;
using Bytes = std::vector<std::uint8_t>;
using AnyJson = Json;
using TextPairs = std::vector<std::pair<std::string, std::string>>;
using TextMap = std::map<std::string, std::string>;
using Direction = transfers::TransferDirection;
using Presentation = transfers::Presentation;
using Limits = transfers::Limits;
using ConflictDecisions = transfers::ConflictDecisions;

}  // namespace

// Registration order is the order in which names are compared; it is part of the contract
// with the interface and must not change.
std::vector<CommandEntry> build_command_table() {
  std::vector<CommandEntry> table;
  // Reserving kCommandCount slots lets the push_back calls below fill the vector without
  // reallocating when the list holds that many entries. A longer list still grows the vector, and
  // a shorter one leaves spare capacity.
  table.reserve(kCommandCount);
  // The braced list first builds a temporary vector, copying every entry out of its initializer
  // list, and the loop then moves each entry into table in list order. Each entry's descriptors
  // are read in the order written. For pty_resize, the JSON object
  // {"ptyId":"p1","cols":80,"rows":24} yields Text, U16 and U16, passed to terminal::pty_resize in
  // that order. A call whose body is raw bytes fails on ptyId, the first JSON descriptor, before
  // the handler runs. Entries with no descriptors, such as ssh_agent_status, call their handler
  // with no arguments.
  for (CommandEntry& entry : std::vector<CommandEntry>{
      // Local terminal sessions
      inline_command("terminal_output_subscribe", terminal::terminal_output_subscribe, Req<Text>{"backendId"}, Req<Text>{"consumerId"}),
      inline_command("terminal_output_ack", terminal::terminal_output_ack, Req<Text>{"backendId"}, Req<Text>{"consumerId"}, Req<U64>{"seq"}),
      inline_command("terminal_output_detach", terminal::terminal_output_detach, Req<Text>{"backendId"}, Req<Text>{"consumerId"}),
      task_command("pty_create", terminal::pty_create, AppHandleArg{}, Req<Text>{"shell"}, Opt<Text>{"cwd"}, Req<U16>{"cols"}, Req<U16>{"rows"}, Req<TextPairs>{"env"}, Opt<Text>{"environmentMode"}, Opt<TextList>{"environmentNames"}, Opt<TextMap>{"environmentRestore"}, Opt<Bool>{"loginShell"}, Opt<Text>{"startupScript"}),
      inline_command("pty_write", terminal::pty_write, Req<Text>{"ptyId"}, Req<Text>{"data"}),
      inline_command("pty_resize", terminal::pty_resize, Req<Text>{"ptyId"}, Req<U16>{"cols"}, Req<U16>{"rows"}),
      inline_command("pty_kill", terminal::pty_kill, Req<Text>{"ptyId"}),
      inline_command("pty_attach", terminal::pty_attach, Req<Text>{"ptyId"}, Opt<U64>{"afterSeq"}),
      inline_command("pty_detach", terminal::pty_detach, Req<Text>{"ptyId"}),
      inline_command("pty_foreground_cwd", terminal::pty_foreground_cwd, Req<Text>{"ptyId"}),
      task_command("font_list_families", terminal::font_list_families),
      task_command("font_cache_status", terminal::font_cache_status, AppHandleArg{}),
      task_command("font_cache_download", terminal::font_cache_download, AppHandleArg{}, Req<Text>{"file"}),
      inline_command("serial_list", terminal::serial_list),
      inline_command("serial_create", terminal::serial_create, AppHandleArg{}, Req<Text>{"path"}, Req<U32>{"baudRate"}, Opt<U8>{"dataBits"}, Opt<Text>{"parity"}, Opt<U8>{"stopBits"}, Opt<Text>{"flowControl"}, Req<U16>{"cols"}, Req<U16>{"rows"}),
      inline_command("serial_write", terminal::serial_write, Req<Text>{"serialId"}, Req<Text>{"data"}),
      inline_command("serial_resize", terminal::serial_resize, Req<Text>{"serialId"}, Req<U16>{"cols"}, Req<U16>{"rows"}),
      inline_command("serial_kill", terminal::serial_kill, Req<Text>{"serialId"}),
      inline_command("serial_attach", terminal::serial_attach, Req<Text>{"serialId"}, Opt<U64>{"afterSeq"}),
      inline_command("serial_detach", terminal::serial_detach, Req<Text>{"serialId"}),

      // SSH connection manager
      task_command("connections_initialize", connections::connections_initialize_command, Req<AnyJson>{"config"}),
      task_command("connection_ensure", connections::connection_ensure_command, Req<connections::HostProfile>{"host"}, Req<OneOf<"terminal", "file">>{"owner"}),
      task_command("connection_session", connections::connection_session_command, Req<Text>{"hostId"}, Req<OneOf<"terminal", "file">>{"owner"}),
      task_command("connection_disconnect", connections::connection_disconnect_command, Req<Text>{"hostId"}),
      task_command("connection_reconnect", connections::connection_reconnect_command, Req<Text>{"hostId"}, Req<connections::HostProfile>{"host"}),
      inline_command("connection_resources", connections::connection_resources_command, Req<Text>{"hostId"}),
      inline_command("connection_panes", connections::connection_panes_command, Req<List<connections::PaneSpec>>{"panes"}, Req<List<connections::HostProfile>>{"hosts"}, Opt<AnyJson>{"workspace"}),
      task_command("connection_pane", connections::connection_pane_command, Req<Text>{"paneId"}, Req<Text>{"hostId"}),
      task_command("connection_close_pane", connections::connection_close_pane_command, Req<Text>{"paneId"}),
      task_command("connection_close_channel", connections::connection_close_channel_command, Req<Text>{"channelId"}),
      task_command("connection_forward_start", connections::connection_forward_start_command, Req<Text>{"hostId"}, Req<connections::ForwardSpec>{"spec"}, Opt<Text>{"ruleId"}, Opt<connections::HostProfile>{"host"}),
      task_command("connection_forward_stop", connections::connection_forward_stop_command, Req<Text>{"hostId"}, Req<Text>{"forwardId"}),
      inline_command("connection_quick_secret", connections::connection_quick_secret, Req<Text>{"id"}, Req<Text>{"secret"}),
      inline_command("ssh_host_key_decide", connections::ssh_host_key_decide, Req<Text>{"progressKey"}, Req<Bool>{"accepted"}),
      inline_command("known_hosts_list", connections::known_hosts_list, AppHandleArg{}),
      inline_command("known_hosts_remove", connections::known_hosts_remove, AppHandleArg{}, Req<Text>{"entryId"}),
      inline_command("known_hosts_clear", connections::known_hosts_clear, AppHandleArg{}),

      // SSH transport and channels
      task_command("ssh_write", ssh::ssh_write, Req<Text>{"channelId"}, Req<Text>{"data"}),
      task_command("ssh_resize", ssh::ssh_resize, Req<Text>{"channelId"}, Req<U16>{"cols"}, Req<U16>{"rows"}),
      inline_command("ssh_attach_channel", ssh::ssh_attach_channel, Req<Text>{"channelId"}, Opt<U64>{"afterSeq"}),
      inline_command("ssh_detach_channel", ssh::ssh_detach_channel, Req<Text>{"channelId"}),
      task_command("ssh_exec", ssh::ssh_exec, Req<Text>{"sessionId"}, Req<Text>{"command"}, Opt<U64>{"timeoutSecs"}),
      task_command("ssh_exec_stream", ssh::ssh_exec_stream, AppHandleArg{}, Req<Text>{"sessionId"}, Req<Text>{"command"}),
      task_command("ssh_exec_stream_write", ssh::ssh_exec_stream_write, Req<Text>{"streamId"}, Req<Text>{"data"}),
      task_command("ssh_exec_stream_kill", ssh::ssh_exec_stream_kill, Req<Text>{"streamId"}),
      task_command("ssh_exec_with_progress", ssh::ssh_exec_with_progress, AppHandleArg{}, Req<Text>{"opId"}, Req<Text>{"sessionId"}, Req<Text>{"command"}, Opt<U64>{"timeoutSecs"}),

      // SSH connection manager
      inline_command("ssh_config_parse", connections::ssh_config_parse),

      // SSH transport and channels
      inline_command("ssh_port_forward_list", ssh::ssh_port_forward_list, Opt<Text>{"sessionId"}),
      task_command("ssh_probe_remote_forward", ssh::ssh_probe_remote_forward, Req<Text>{"sessionId"}, Req<Text>{"bindHost"}),
      task_command("ssh_apply_remote_forward_config", ssh::ssh_apply_remote_forward_config, Req<Text>{"sessionId"}),
      inline_command("forward_emit_change", ssh::forward_emit_change, AppHandleArg{}, Req<Text>{"sessionId"}, Req<Text>{"hostId"}),

      // File manager
      task_command("sftp_list", files::sftp_list, Req<Text>{"sessionId"}, Req<Text>{"path"}, Opt<Bytes>{"rawPath"}),

      // Transfer engine and file operations
      task_command("sftp_search", transfers::sftp_search, AppHandleArg{}, Req<Text>{"opId"}, Req<Text>{"sessionId"}, Req<Text>{"root"}, Req<Text>{"query"}, Req<Bool>{"showHidden"}),

      // Folder sync
      task_command("sftp_compare", sync::sftp_compare, Req<sync::CompareRequest>{"request"}),
      task_command("sftp_compare_progress", sync::sftp_compare_progress, AppHandleArg{}, Req<sync::CompareRequest>{"request"}),
      task_command("sftp_sync", sync::sftp_sync, AppHandleArg{}, Req<Text>{"opId"}, Req<Text>{"planId"}, Req<TextList>{"selected"}, Req<Bool>{"allowDeletes"}, Opt<U64>{"confirmedDeletes"}),
      inline_command("sync_rules_list", sync::sync_rules_list),
      inline_command("sync_remote_watch", sync::sync_remote_watch, Opt<Bool>{"enabled"}),
      inline_command("sync_rule_save", sync::sync_rule_save, AppHandleArg{}, Req<sync::Rule>{"rule"}),
      inline_command("sync_rule_delete", sync::sync_rule_delete, Req<Text>{"ruleId"}),
      inline_command("sync_rule_scan", sync::sync_rule_scan, Req<Text>{"ruleId"}, Opt<U64>{"confirmedDeletes"}),

      // Transfer engine and file operations
      task_command("file_operation", transfers::file_operation, AppHandleArg{}, Req<transfers::FileOperationRequest>{"request"}),
      inline_command("file_operation_cancel", transfers::file_operation_cancel, Req<Text>{"opId"}),

      // File manager
      task_command("sftp_stat", files::sftp_stat, Req<Text>{"sessionId"}, Req<Text>{"path"}),
      task_command("sftp_mkdir", files::sftp_mkdir, Req<Text>{"sessionId"}, Req<Text>{"path"}),
      task_command("sftp_create_file", files::sftp_create_file, Req<Text>{"sessionId"}, Req<Text>{"path"}),
      task_command("sftp_mkdir_with_progress", files::sftp_mkdir_with_progress, AppHandleArg{}, Req<Text>{"opId"}, Req<Text>{"sessionId"}, Req<Text>{"path"}),
      task_command("sftp_rename", files::sftp_rename, Req<Text>{"sessionId"}, Req<Text>{"oldPath"}, Req<Text>{"newPath"}),
      task_command("sftp_chmod", files::sftp_chmod, Req<Text>{"sessionId"}, Req<Text>{"path"}, Req<U32>{"mode"}),
      task_command("sftp_delete", files::sftp_delete, Req<Text>{"sessionId"}, Req<Text>{"path"}, Opt<Bytes>{"rawPath"}),
      task_command("sftp_delete_with_progress", files::sftp_delete_with_progress, AppHandleArg{}, Req<Text>{"opId"}, Req<Text>{"sessionId"}, Req<Text>{"path"}),
      task_command("sftp_delete_many_with_progress", files::sftp_delete_many_with_progress, AppHandleArg{}, Req<Text>{"opId"}, Req<Text>{"sessionId"}, Req<TextList>{"paths"}),

      // Transfer engine and file operations
      runner_command("sftp_upload", transfers::sftp_upload, AppHandleArg{}, Req<Text>{"sessionId"}, Req<Text>{"localPath"}, Req<Text>{"remotePath"}, Opt<U64>{"offset"}),
      runner_command("upload_dir", transfers::upload_dir, AppHandleArg{}, Req<Text>{"sessionId"}, Req<Text>{"localPath"}, Req<Text>{"remotePath"}, Req<Presentation>{"presentation"}),
      runner_command("transfer_start", transfers::transfer_start, AppHandleArg{}, Req<Text>{"sessionId"}, Req<Direction>{"direction"}, Opt<OneOf<"file", "dir">>{"kind"}, Req<Text>{"localPath"}, Req<Text>{"remotePath"}, Req<Presentation>{"presentation"}, Opt<Bytes>{"rawRemotePath"}),
      runner_command("sftp_download", transfers::sftp_download, AppHandleArg{}, Req<Text>{"sessionId"}, Req<Text>{"remotePath"}, Req<Text>{"localPath"}, Opt<U64>{"offset"}, Opt<Bytes>{"rawRemotePath"}),
      runner_command("sftp_download_dir", transfers::sftp_download_dir, AppHandleArg{}, Req<Text>{"sessionId"}, Req<Text>{"remoteDir"}, Req<Text>{"localDir"}, Opt<Size>{"concurrency"}, Opt<ConflictDecisions>{"conflicts"}, Opt<Bytes>{"rawRemoteDir"}),
      task_command("sftp_download_dir_set_conflicts", transfers::sftp_download_dir_set_conflicts, Req<Text>{"transferId"}, Req<ConflictDecisions>{"decisions"}),
      inline_command("transfer_cancel", transfers::transfer_cancel, AppHandleArg{}, Req<Text>{"transferId"}),
      inline_command("transfer_pause", transfers::transfer_pause, Req<Text>{"transferId"}),
      inline_command("transfer_resume", transfers::transfer_resume, AppHandleArg{}, Req<Text>{"transferId"}),
      inline_command("transfer_status", transfers::transfer_status, Req<Text>{"transferId"}),
      inline_command("transfers_snapshot", transfers::transfers_snapshot),
      inline_command("transfer_results", transfers::transfer_results, Req<Text>{"transferId"}),
      inline_command("transfer_limits", transfers::transfer_limits, Opt<Limits>{"limits"}),
      inline_command("transfers_health", transfers::transfers_health),
      inline_command("transfer_describe", transfers::transfer_describe, AppHandleArg{}, Req<Text>{"transferId"}, Req<Presentation>{"presentation"}),
      inline_command("transfer_forget", transfers::transfer_forget, AppHandleArg{}, Req<Text>{"transferId"}),
      task_command("transfer_retry", transfers::transfer_retry, AppHandleArg{}, Req<Text>{"transferId"}),
      task_command("transfer_resolve_conflicts", transfers::transfer_resolve_conflicts, Req<Text>{"transferId"}, Req<U64>{"request"}, Req<ConflictDecisions>{"decisions"}),

      // Remote host tools
      task_command("probe_init_system", hosttools::probe_init_system, Req<Text>{"sessionId"}),
      task_command("list_processes", hosttools::list_processes, Req<Text>{"sessionId"}),
      task_command("list_services", hosttools::list_services, Req<Text>{"sessionId"}),
      task_command("service_action", hosttools::service_action, Req<Text>{"sessionId"}, Req<Text>{"name"}, Req<OneOf<"start", "stop", "restart">>{"action"}),
      task_command("kill_process", hosttools::kill_process, Req<Text>{"sessionId"}, Req<U32>{"pid"}, Opt<U64>{"graceMs"}),
      task_command("list_cron_jobs", hosttools::list_cron_jobs, Req<Text>{"sessionId"}),
      task_command("save_user_crontab", hosttools::save_user_crontab, Req<Text>{"sessionId"}, Req<Text>{"content"}),

      // File manager
      inline_command("fs_home", files::fs_home),
      inline_command("fs_list", files::fs_list, Req<Text>{"path"}),
      inline_command("fs_drives", files::fs_drives),
      inline_command("fs_default_download_dir", files::fs_default_download_dir),
      inline_command("fs_mkdir", files::fs_mkdir, Req<Text>{"path"}),
      task_command("fs_mkdir_with_progress", files::fs_mkdir_with_progress, AppHandleArg{}, Req<Text>{"opId"}, Req<Text>{"path"}),
      inline_command("fs_rename", files::fs_rename, Req<Text>{"oldPath"}, Req<Text>{"newPath"}),
      inline_command("fs_delete", files::fs_delete, Req<Text>{"path"}),
      task_command("fs_delete_with_progress", files::fs_delete_with_progress, AppHandleArg{}, Req<Text>{"opId"}, Req<Text>{"path"}),
      inline_command("fsop_cancel", ssh::fsop_cancel, Req<Text>{"opId"}),
      task_command("pick_local_dir", files::pick_local_dir, AppHandleArg{}),
      task_command("pick_local_file", files::pick_local_file, AppHandleArg{}, Opt<TextList>{"extensions"}),
      task_command("pick_local_save_path", files::pick_local_save_path, AppHandleArg{}, Opt<Text>{"defaultName"}, Opt<TextList>{"extensions"}),
      inline_command("fs_ensure_dir", files::fs_ensure_dir, Req<Text>{"path"}),
      inline_command("fs_copy_file", files::fs_copy_file, Req<Text>{"src"}, Req<Text>{"dest"}),
      inline_command("fs_write_text", files::fs_write_text, Req<Text>{"path"}, Req<Text>{"content"}),
      inline_command("fs_walk", files::fs_walk, Req<Text>{"root"}, Opt<Size>{"maxDepth"}),

      // Local terminal sessions
      inline_command("recorder_start", terminal::recorder_start, AppHandleArg{}, Req<Text>{"backendId"}, Req<OneOf<"pty", "ssh", "serial">>{"kind"}, Req<OneOf<"plain", "timestamped", "cast">>{"format"}, Req<Text>{"path"}, Opt<U16>{"cols"}, Opt<U16>{"rows"}, Opt<TextPairs>{"env"}),
      inline_command("recorder_stop", terminal::recorder_stop, AppHandleArg{}, Req<Text>{"recorderId"}),
      inline_command("recorder_status", terminal::recorder_status, Req<Text>{"recorderId"}),
      inline_command("recorder_forget", terminal::recorder_forget, Req<Text>{"recorderId"}),

      // File manager
      inline_command("editor_temp_dir", files::editor_temp_dir, AppHandleArg{}),
      inline_command("editor_local_read_text", files::editor_local_read_text, Req<Text>{"path"}, Req<U64>{"maxBytes"}),
      inline_command("editor_local_read_bytes", files::editor_local_read_bytes, Req<Text>{"path"}, Req<U64>{"maxBytes"}),
      task_command("preview_local_read_bytes", files::preview_local_read_bytes, Req<Text>{"path"}, Req<U64>{"maxBytes"}),
      inline_command("preview_local_admit", files::preview_local_admit, Req<Text>{"path"}),
      inline_command("editor_local_write_text", files::editor_local_write_text, Req<Text>{"path"}, Req<Text>{"content"}),
      inline_command("editor_local_stat", files::editor_local_stat, Req<Text>{"path"}),
      inline_command("editor_local_remove", files::editor_local_remove, Req<Text>{"path"}),
      inline_command("editor_open_external", files::editor_open_external, Req<Text>{"path"}),
      task_command("editor_open_with", files::editor_open_with, AppHandleArg{}, Req<Text>{"command"}, Req<Text>{"path"}),

      // Local terminal sessions
      inline_command("cast_load", terminal::cast_load, Req<Text>{"path"}),

      // File manager
      task_command("local_extract", files::local_extract, Req<Text>{"archivePath"}, Req<Text>{"destDir"}),
      task_command("local_compress", files::local_compress, Req<files::CompressRequest>{"req"}),
      task_command("local_extract_with_progress", files::local_extract_with_progress, AppHandleArg{}, Req<Text>{"opId"}, Req<Text>{"archivePath"}, Req<Text>{"destDir"}),
      task_command("local_compress_with_progress", files::local_compress_with_progress, AppHandleArg{}, Req<Text>{"opId"}, Req<Text>{"srcPath"}, Req<Text>{"archivePath"}, Req<Text>{"format"}),
      task_command("local_archive_tool_status", files::local_archive_tool_status),

      // App shell and command interface
      task_command("list_shells", app::list_shells),
      task_command("ssh_agent_status", ssh_agent_status),
      task_command("key_fingerprint", app::key_fingerprint, Req<Text>{"keyPath"}),
      task_command("host_probe", app::host_probe, Req<Text>{"host"}, Req<U16>{"port"}, Req<U64>{"timeoutMs"}),
      inline_command("vault_set", app::vault_set, Req<Text>{"id"}, Req<Text>{"secret"}),
      inline_command("vault_get", app::vault_get, Req<Text>{"id"}),
      inline_command("vault_delete", app::vault_delete, Req<Text>{"id"}),
      inline_command("vault_list", app::vault_list),
      inline_command("vault_export", app::vault_export),
      inline_command("vault_import", app::vault_import, Req<TextMap>{"entries"}),
      inline_command("store_read", store_read, AppHandleArg{}),
      inline_command("store_write", store_write, AppHandleArg{}, Req<Text>{"json"}),
      inline_command("app_data_dir", app::app_data_dir, AppHandleArg{}),

      // SSH transport and channels
      inline_command("system_proxy_snapshot", ssh::system_proxy_snapshot, StateArg<app::SystemProxySource>{"SystemProxySource"}),

      // App shell and command interface
      inline_command("reveal_in_dir", app::reveal_in_dir, Req<Text>{"path"}),
      inline_command("open_web_url", app::open_web_url, Req<Text>{"url"}),
      inline_command("write_clipboard_text", app::write_clipboard_text, AppHandleArg{}, Req<Text>{"text"}),

      // Local terminal sessions
      task_command("copy_terminal_image", terminal::copy_terminal_image, AppHandleArg{}, Req<Bytes>{"png"}),
      task_command("save_terminal_image", terminal::save_terminal_image, Req<Text>{"path"}, Req<Bytes>{"png"}),

      // App shell and command interface
      deferred_command<std::string, std::string>("read_clipboard_text", app::read_clipboard_text, AppHandleArg{}),

      // Extensions
      task_command("web_pane_create", plugins::web_pane_create, CallerArg{}, Req<Text>{"id"}, Req<Text>{"url"}, Req<plugins::WebPaneBounds>{"bounds"}),
      task_command("web_pane_sync", plugins::web_pane_sync, CallerArg{}, Req<Text>{"id"}, Req<plugins::WebPaneBounds>{"bounds"}, Req<Bool>{"visible"}),
      task_command("web_pane_close", plugins::web_pane_close, CallerArg{}, Req<Text>{"id"}),
      task_command("web_pane_open_external", plugins::web_pane_open_external, CallerArg{}, Req<Text>{"id"}),
      inline_command("plugin_list", plugins::plugin_list, AppHandleArg{}),
      inline_command("plugin_read_bundle", plugins::plugin_read_bundle, AppHandleArg{}, Req<Text>{"id"}),
      inline_command("plugin_install_from_path", plugins::plugin_install_from_path, AppHandleArg{}, Req<Text>{"src"}),
      task_command("plugin_install_from_bytes", plugins::plugin_install_from_bytes, AppHandleArg{}, Req<Bytes>{"data"}, Opt<Text>{"sig"}),
      inline_command("plugin_uninstall", plugins::plugin_uninstall, AppHandleArg{}, Req<Text>{"id"}),
      task_command("sidecar_spawn", plugins::sidecar_spawn, AppHandleArg{}, Req<Text>{"pluginId"}, Req<Text>{"binPath"}, Req<TextList>{"args"}),
      task_command("sidecar_kill", plugins::sidecar_kill, Req<Text>{"pluginId"}),
      task_command("sidecar_call", plugins::sidecar_call, Req<Text>{"pluginId"}, Req<Text>{"method"}, Opt<Text>{"paramsJson"}, Opt<U64>{"timeoutMs"}),
      inline_command("sidecar_platform_key", plugins::sidecar_platform_key),
      inline_command("process_spawn", plugins::process_spawn, AppHandleArg{}, Req<Text>{"pluginId"}, Req<Text>{"command"}, Req<TextList>{"args"}, Opt<Text>{"cwd"}, Opt<TextMap>{"env"}),
      inline_command("process_write", plugins::process_write, Req<Text>{"procId"}, Req<Text>{"data"}),
      inline_command("process_kill", plugins::process_kill, Req<Text>{"procId"}),
      inline_command("process_kill_by_plugin", plugins::process_kill_by_plugin, Req<Text>{"pluginId"}),

      // App shell and command interface
      inline_command("tray_set_hosts", app::tray_set_hosts, AppHandleArg{}, StateArg<app::TrayState>{"TrayState"}, Req<List<app::TrayHost>>{"hosts"}),
      inline_command("tray_set_plugin_items", app::tray_set_plugin_items, AppHandleArg{}, StateArg<app::TrayState>{"TrayState"}, Req<List<app::TrayPluginItem>>{"items"}),
      task_command("update_check", app::update_check, AppHandleArg{}),
      task_command("update_download_and_install", app::update_download_and_install, AppHandleArg{}, Req<Text>{"opId"}),
      task_command("update_install_and_restart", app::update_download_and_install, AppHandleArg{}, Req<Text>{"opId"}),
  }) {
    // Moving out leaves the temporary's CommandEntry in a moved-from state; the temporary vector
    // is destroyed when the loop ends, so no moved-from entry is ever read.
    table.push_back(std::move(entry));
  }
  // Returned by value, so the caller receives this vector through a move or copy elision rather
  // than a copy of every entry.
  return table;
}

}  // namespace ombrel::commands
