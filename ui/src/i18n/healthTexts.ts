// Texts of the health monitor's notifications.
import { defineTexts } from "./defineTexts";

const zhCN = {
  health: {
    down: { title: "服务器不可达：{{name}}", body: "{{address}} 连续 {{count}} 次探测失败（{{error}}）" },
    recovered: { title: "服务器已恢复：{{name}}", body: "{{address}} 已可访问（{{ms}} ms）" },
  },
};

const enUS = {
  health: {
    down: { title: "Server unreachable: {{name}}", body: "{{address}} failed {{count}} probes in a row ({{error}})" },
    recovered: { title: "Server back: {{name}}", body: "{{address}} answers again ({{ms}} ms)" },
  },
};

export const healthTexts = defineTexts(zhCN, enUS);
