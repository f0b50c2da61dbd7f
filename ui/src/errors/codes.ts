// The core's error codes in the core's own order, with the sentence shown for each.
// `{{detail}}` is replaced by the error's detail (nothing when there is none).
export const ERROR_CODES: ReadonlyArray<readonly [code: string, zh: string, en: string]> = [
  ["archive.unsupported_format", "不支持的压缩格式：{{detail}}", "Unsupported archive format: {{detail}}"],
  ["archive.spawn_blocking_failed", "无法执行压缩/解压操作：{{detail}}", "Couldn't run the archive operation: {{detail}}"],
  ["archive.command_failed", "压缩/解压操作失败：{{detail}}", "Archive operation failed: {{detail}}"],
  ["archive.source_path_missing", "源路径不存在：{{detail}}", "Source path not found: {{detail}}"],
  ["archive.source_filename_unparseable", "无法识别源文件名", "Couldn't recognize the source filename"],
  ["archive.list_failed", "读取压缩包列表失败：{{detail}}", "Couldn't list archive contents: {{detail}}"],
  ["archive.extract_failed", "解压压缩包失败：{{detail}}", "Couldn't extract archive: {{detail}}"],
  ["sftp.ssh_session_not_found", "连接已断开：{{detail}}", "Connection lost: {{detail}}"],
  ["sftp.open_channel_failed", "无法打开文件传输通道：{{detail}}", "Couldn't open the file transfer channel: {{detail}}"],
  ["sftp.request_subsystem_failed", "无法启动文件传输：{{detail}}", "Couldn't start file transfer: {{detail}}"],
  ["sftp.init_subsystem_failed", "无法初始化文件传输：{{detail}}", "Couldn't initialize file transfer: {{detail}}"],
  ["sftp.close_subsystem_failed", "关闭文件传输时出错：{{detail}}", "Error while closing file transfer: {{detail}}"],
  ["sftp.readdir_failed", "读取目录失败：{{detail}}", "Reading directory failed: {{detail}}"],
  ["sftp.mkdir_failed", "创建目录失败：{{detail}}", "Creating directory failed: {{detail}}"],
  ["sftp.chmod_failed", "修改权限失败：{{detail}}", "Changing permissions failed: {{detail}}"],
  ["sftp.rename_failed", "重命名失败：{{detail}}", "Rename failed: {{detail}}"],
  ["sftp.create_file_failed", "创建文件失败：{{detail}}", "Couldn't create file: {{detail}}"],
  ["proc.ssh_session_not_found", "连接已断开：{{detail}}", "Connection lost: {{detail}}"],
  ["proc.ps_failed", "读取进程列表失败：{{detail}}", "Couldn't read process list: {{detail}}"],
  ["proc.kill_failed", "结束进程失败：{{detail}}", "Couldn't kill process: {{detail}}"],
  ["proc.permission_denied", "权限不足，无法结束进程：{{detail}}", "Permission denied; can't kill process: {{detail}}"],
  ["proc.invalid_pid", "无效的进程 PID：{{detail}}", "Invalid process PID: {{detail}}"],
  ["svc.list_failed", "读取服务列表失败：{{detail}}", "Couldn't read service list: {{detail}}"],
  ["svc.start_failed", "启动服务失败：{{detail}}", "Couldn't start service: {{detail}}"],
  ["svc.stop_failed", "停止服务失败：{{detail}}", "Couldn't stop service: {{detail}}"],
  ["svc.restart_failed", "重启服务失败：{{detail}}", "Couldn't restart service: {{detail}}"],
  ["cron.unavailable", "目标主机上没有可用的 cron：{{detail}}", "No usable cron found on the remote host: {{detail}}"],
  ["cron.list_failed", "读取 cron 任务失败：{{detail}}", "Couldn't read cron jobs: {{detail}}"],
  ["cron.save_failed", "保存 crontab 失败：{{detail}}", "Couldn't save crontab: {{detail}}"],
  ["ssh.host_key_rejected", "已拒绝主机密钥，连接已终止", "Host key rejected; connection stopped"],
  ["ssh.host_key_confirmation_timeout", "主机密钥确认超时，连接已终止", "Host key confirmation timed out; connection stopped"],
  ["ssh.host_key_confirmation_unavailable", "无法请求主机密钥确认：{{detail}}", "Couldn't request host key confirmation: {{detail}}"],
  ["ssh.host_key_verification_failed", "校验主机密钥失败：{{detail}}", "Failed to verify the host key: {{detail}}"],
  ["ssh.host_key_save_failed", "保存主机密钥失败：{{detail}}", "Failed to save the host key: {{detail}}"],
  ["ssh.host_key_request_expired", "此主机密钥确认请求已过期", "This host key confirmation request has expired"],
  ["ssh.known_hosts_entry_not_found", "未找到 known_hosts 条目：{{detail}}", "Known hosts entry not found: {{detail}}"],
  ["ssh.known_hosts_read_failed", "读取 known_hosts 失败：{{detail}}", "Couldn't read known_hosts: {{detail}}"],
  ["ssh_config.read_failed", "读取 SSH 配置失败：{{detail}}", "Couldn't read SSH config: {{detail}}"],
  ["ssh_config.home_unavailable", "无法定位用户主目录", "Couldn't locate the user home directory"],
  ["ssh.password_missing_in_vault", "密码未保存在保险箱中，请在会话配置中重新设置", "The password isn't saved in the vault. Set it again in Session Config."],
  ["ssh.connect_failed_or_timeout", "连接失败或超时", "Connection failed or timed out"],
  ["ssh.channel_capacity", "服务器无法再打开会话：{{detail}}", "The server couldn't open another session: {{detail}}"],
  ["ssh.pool_exhausted", "此主机的连接池已满，请关闭部分终端后重试，或提高连接池上限", "This host's connection pool is full. Close some terminals and retry, or increase the pool limit"],
  ["ssh.connection_superseded", "本次连接已被更新的连接请求取代", "This connection was superseded by a newer attempt"],
  ["ssh.host_config_missing", "主机配置不存在（可能已被删除）", "Host configuration missing (it may have been deleted)"],
  ["ssh.invalid_jump_chain", "无效的跳板机链：{{detail}}", "Invalid jump host chain: {{detail}}"],
  ["serial.config_missing", "串口配置缺失", "Serial configuration missing"],
  ["tunnel.rule_missing", "隧道规则不存在", "Tunnel rule missing"],
  ["sftp.sync_invalid_exclusion", "无效的排除规则：{{detail}}", "Invalid exclusion pattern: {{detail}}"],
  ["sftp.sync_path_missing", "找不到文件或目录：{{detail}}", "File or directory not found: {{detail}}"],
  ["sftp.sync_path_permission", "没有权限访问：{{detail}}", "Permission denied: {{detail}}"],
  ["sftp.sync_cancelled", "操作已取消", "Operation canceled"],
  ["error.fallback", "{{detail}}", "{{detail}}"],
];

export const FALLBACK_CODE = "error.fallback";

function sentences(column: 1 | 2): Record<string, string> {
  const out: Record<string, string> = {};
  for (const row of ERROR_CODES) out[row[0]] = row[column];
  return out;
}

export const ERROR_TEXTS_ZH = sentences(1);
export const ERROR_TEXTS_EN = sentences(2);
