// Texts of the transfer dock's task actions, its per-path results and restarts.
import { defineTexts } from "./defineTexts";

const zhCN = {
  dockResults: {
    show: "结果",
    hide: "收起结果",
    title: "传输结果",
    empty: "没有逐项结果",
    loadFailed: "无法读取传输结果",
    retryFailedParts: "重试失败的文件",
    retryPath: "重试",
    retried: "已重新发起",
    outcome: { completed: "已完成", failed: "失败", skipped: "已跳过", cancelled: "已取消" },
    taskPause: "全部暂停",
    taskResume: "全部继续",
    taskCancel: "全部取消",
  },
  dockRestart: {
    needsView: "请回到文件传输页重新发起该任务。",
    hostGone: "关联的远程主机已不存在。",
  },
};

const enUS: typeof zhCN = {
  dockResults: {
    show: "Results",
    hide: "Hide results",
    title: "Transfer results",
    empty: "No per-file results",
    loadFailed: "Could not read the transfer results",
    retryFailedParts: "Retry failed files",
    retryPath: "Retry",
    retried: "Started again",
    outcome: { completed: "Done", failed: "Failed", skipped: "Skipped", cancelled: "Cancelled" },
    taskPause: "Pause all",
    taskResume: "Resume all",
    taskCancel: "Cancel all",
  },
  dockRestart: {
    needsView: "Start this task again from the file transfer view.",
    hostGone: "The remote host of this transfer no longer exists.",
  },
};

export const transferResultTexts = defineTexts(zhCN, enUS);
