// Texts of the full views and the title bar's way to them.
import { defineTexts } from "./defineTexts";

const zhCN = {
  views: {
    toolMenu: "工具",
    back: "返回终端",
    connections: "连接中心",
    files: "文件传输",
    recordings: "录制回放",
    "process-services": "服务与进程",
    settings: "设置",
  },
  settings: {
    loading: "加载中…",
    loadFailed: "页面加载失败",
    page: {
      appearance: "外观",
      terminal: "终端",
      files: "文件传输",
      recording: "录制",
      shortcuts: "快捷键",
      network: "网络",
      keys: "密钥与凭证",
      workspace: "工作区",
      processServices: "服务与进程",
      monitoring: "健康监控",
      plugins: "插件",
      update: "更新",
      about: "关于",
    },
  },
};

const enUS = {
  views: {
    toolMenu: "Tools",
    back: "Back to terminals",
    connections: "Connections",
    files: "File transfer",
    recordings: "Recordings",
    "process-services": "Services & processes",
    settings: "Settings",
  },
  settings: {
    loading: "Loading…",
    loadFailed: "The page couldn't be loaded",
    page: {
      appearance: "Appearance",
      terminal: "Terminal",
      files: "File transfer",
      recording: "Recording",
      shortcuts: "Shortcuts",
      network: "Network",
      keys: "Keys & credentials",
      workspace: "Workspace",
      processServices: "Services & processes",
      monitoring: "Health monitoring",
      plugins: "Plugins",
      update: "Updates",
      about: "About",
    },
  },
};

export const viewTexts = defineTexts(zhCN, enUS);
