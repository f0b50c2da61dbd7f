// Texts of the resource monitor's cards, under the key "monitor".
import { defineTexts } from "./defineTexts";

const zhCN = {
  title: "资源监控",
  unknownHost: "未知主机",
  status: { connecting: "连接中", offline: "离线", ready: "在线", unsupported: "不支持的平台", error: "采集失败", collecting: "采集中" },
  platform: "平台：{{platform}}",
  unknownPlatform: "未知",
  cpu: "CPU",
  memory: "内存",
  disk: "磁盘",
  rx: "接收",
  tx: "发送",
  missing: "暂无数据",
  updatedAt: "更新时间",
  unpin: "取消固定",
};

const enUS = {
  title: "Resource monitor",
  unknownHost: "Unknown host",
  status: { connecting: "Connecting", offline: "Offline", ready: "Online", unsupported: "Unsupported platform", error: "Collection failed", collecting: "Collecting" },
  platform: "Platform: {{platform}}",
  unknownPlatform: "unknown",
  cpu: "CPU",
  memory: "Memory",
  disk: "Disk",
  rx: "Receive",
  tx: "Send",
  missing: "No data",
  updatedAt: "Updated",
  unpin: "Unpin",
};

export const monitorTexts = defineTexts({ monitor: zhCN }, { monitor: enUS });
