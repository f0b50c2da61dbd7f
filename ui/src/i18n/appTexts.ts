// The application's general texts: the shell, the terminal's own lines, notices and errors.
import { defineTexts } from "./defineTexts";

const zhCN = {
  app: { name: "Ombrel", local: "本地", newTab: "新建标签页", noTabs: "没有打开的终端", closeTab: "关闭标签页" },
  workspace: { spaceName: "空间 {{n}}", serial: "串口", splitRow: "水平分屏", splitColumn: "垂直分屏", closePane: "关闭窗格", newSpace: "新建空间", renameSpace: "重命名空间", spaceLabel: "空间名称", noPages: "还没有页面" },
  terminal: {
    truncated: "[输出历史已截断，仅显示从第 {{firstSeq}} 条起的输出]",
    exitedSsh: "[连接已关闭，退出码 {{code}}]",
    exitedSerial: "[串口已关闭，退出码 {{code}}]",
    exitedLocal: "[进程已退出，退出码 {{code}}]",
    connectFailed: "[连接失败] {{message}}",
    historyBoundary: "── 以上为历史文本，下方为新会话 ──",
  },
  toast: {
    close: "关闭",
    cancel: "取消",
    stage: { scanning: "扫描中…", preparing: "准备中…", transferring: "传输中…", finishing: "正在完成 · {{done}} / {{total}}" },
    remaining: {
      under10: "剩余不到 10s",
      seconds: "剩余约 {{s}}s",
      minutes: "剩余约 {{m}}m",
      minutesSeconds: "剩余约 {{m}}m {{s}}s",
      hours: "剩余约 {{h}}h",
      hoursMinutes: "剩余约 {{h}}h {{m}}m",
    },
  },
  modal: { ok: "确定", cancel: "取消" },
  hostKey: {
    title: "确认主机密钥",
    changedTitle: "主机密钥已变更",
    unknownLead: "首次连接此主机。请核对主机密钥指纹，信任后将记录到已知主机并继续连接。",
    changedWarning: "警告：此主机的密钥与已记录的不同，连接可能被他人截获。仅在确认服务器已更换密钥时才继续。",
    host: "主机",
    keyType: "密钥类型",
    fingerprint: "指纹",
    previousFingerprint: "原指纹",
    accept: "信任并连接",
    reject: "拒绝",
  },
  transfers: { persistenceError: "无法保存传输恢复数据", symlinksSkipped: "符号链接未上传", symlinksSkippedBody: "本次传输不跟随符号链接，{{count}} 个链接已跳过。" },
  config: {
    unreadable: "配置文件无法读取，当前使用默认配置",
    keptAs: "原文件已保留为 {{path}}；修改任一设置前不会写入新的配置文件。",
  },
  connections: {
    reconnected: "已重新连接到「{{name}}」",
    reconnectFailed: "重新连接「{{name}}」失败",
  },
};

const enUS = {
  app: { name: "Ombrel", local: "Local", newTab: "New tab", noTabs: "No open terminals", closeTab: "Close tab" },
  workspace: { spaceName: "Space {{n}}", serial: "Serial", splitRow: "Split horizontally", splitColumn: "Split vertically", closePane: "Close pane", newSpace: "New space", renameSpace: "Rename space", spaceLabel: "Space name", noPages: "No pages yet" },
  terminal: {
    truncated: "[Output history truncated; showing output from chunk {{firstSeq}} on]",
    exitedSsh: "[Connection closed, exit code {{code}}]",
    exitedSerial: "[Serial port closed, exit code {{code}}]",
    exitedLocal: "[Process exited, exit code {{code}}]",
    connectFailed: "[Connection failed] {{message}}",
    historyBoundary: "── History above · new session below ──",
  },
  toast: {
    close: "Close",
    cancel: "Cancel",
    stage: { scanning: "Scanning…", preparing: "Preparing…", transferring: "Transferring…", finishing: "Finishing · {{done}} / {{total}}" },
    remaining: {
      under10: "Less than 10s left",
      seconds: "About {{s}}s left",
      minutes: "About {{m}}m left",
      minutesSeconds: "About {{m}}m {{s}}s left",
      hours: "About {{h}}h left",
      hoursMinutes: "About {{h}}h {{m}}m left",
    },
  },
  modal: { ok: "OK", cancel: "Cancel" },
  hostKey: {
    title: "Confirm host key",
    changedTitle: "Host key changed",
    unknownLead: "First connection to this host. Check the host key fingerprint; trusting it records it as a known host and continues.",
    changedWarning: "Warning: this host's key differs from the recorded one; the connection may be intercepted. Continue only if you know the server's key was replaced.",
    host: "Host",
    keyType: "Key type",
    fingerprint: "Fingerprint",
    previousFingerprint: "Previous fingerprint",
    accept: "Trust and connect",
    reject: "Reject",
  },
  transfers: { persistenceError: "Couldn't save transfer recovery data", symlinksSkipped: "Symbolic links weren't uploaded", symlinksSkippedBody: "Transfers don't follow symbolic links; {{count}} links were skipped." },
  config: {
    unreadable: "The settings file couldn't be read; using the defaults",
    keptAs: "The original file was kept as {{path}}. Nothing is saved until you change a setting.",
  },
  connections: {
    reconnected: "Reconnected to “{{name}}”",
    reconnectFailed: "Reconnecting to “{{name}}” failed",
  },
};

export const appTexts = defineTexts(zhCN, enUS);
