export const zhCN = {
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
    body: "首次连接 {{host}}，其主机密钥指纹为 {{fingerprint}}。是否信任并继续？",
    accept: "信任并连接",
    reject: "拒绝",
  },
  transfers: { persistenceError: "无法保存传输恢复数据" },
  config: {
    unreadable: "配置文件无法读取，当前使用默认配置",
    keptAs: "原文件已保留为 {{path}}；修改任一设置前不会写入新的配置文件。",
  },
  connections: {
    reconnected: "已重新连接到「{{name}}」",
    reconnectFailed: "重新连接「{{name}}」失败",
  },
};
