// Texts of the terminal view: notices, the paste guard, menus, the bell and clipboard requests.
import { defineTexts } from "./defineTexts";

const zhCN = {
  notice: {
    success: "命令执行成功",
    failure: "命令执行失败",
    unknown: "命令已结束",
    idle: "长任务已完成",
    body: "终端「{{title}}」中的命令已完成",
    bodyHost: "终端「{{title}}」中的命令已完成（主机：{{host}}）",
    exitCode: "退出码 {{code}}",
  },
  clipboard: {
    writeFailed: "无法写入剪贴板",
    pasteFailed: "无法粘贴剪贴板内容",
    askTitle: "允许写入剪贴板？",
    askBody: "终端「{{title}}」中的程序请求写入系统剪贴板。此窗格之后的请求将沿用你的选择。",
    allow: "允许",
    deny: "拒绝",
  },
  paste: {
    title: "确认粘贴",
    intro: "以下内容可能执行命令或改变终端状态，是否继续粘贴？",
    multiline: "• 包含换行，可能立即执行命令。",
    privileged: "• 包含提权命令。",
    control: "• 包含控制字符，可能改变终端行为。",
    confirm: "粘贴",
    cancel: "取消",
  },
  menu: { copy: "复制", paste: "粘贴", copyImage: "复制到剪贴板", saveImage: "另存为…" },
  image: { copyFailed: "无法复制图片", saveFailed: "无法保存图片" },
  find: { placeholder: "查找", previous: "上一个", next: "下一个", close: "关闭查找", none: "无结果" },
  bell: { title: "终端响铃", body: "「{{title}}」发出了响铃（BEL）。" },
};

const enUS = {
  notice: {
    success: "Command succeeded",
    failure: "Command failed",
    unknown: "Command ended",
    idle: "Long task finished",
    body: "The command in terminal “{{title}}” has finished",
    bodyHost: "The command in terminal “{{title}}” has finished (host: {{host}})",
    exitCode: "exit code {{code}}",
  },
  clipboard: {
    writeFailed: "Could not write to the clipboard",
    pasteFailed: "Could not paste the clipboard contents",
    askTitle: "Allow writing to the clipboard?",
    askBody: "A program in terminal “{{title}}” asks to write to the system clipboard. Later requests from this pane follow your answer.",
    allow: "Allow",
    deny: "Deny",
  },
  paste: {
    title: "Confirm paste",
    intro: "The following content may run commands or change the terminal's state. Paste it anyway?",
    multiline: "• Contains line breaks and may run commands at once.",
    privileged: "• Contains a privileged command.",
    control: "• Contains control characters that may change how the terminal behaves.",
    confirm: "Paste",
    cancel: "Cancel",
  },
  menu: { copy: "Copy", paste: "Paste", copyImage: "Copy to clipboard", saveImage: "Save as…" },
  image: { copyFailed: "Could not copy the image", saveFailed: "Could not save the image" },
  find: { placeholder: "Find", previous: "Previous", next: "Next", close: "Close find", none: "No results" },
  bell: { title: "Terminal bell", body: "“{{title}}” rang the bell (BEL)." },
};

export const terminalViewTexts = defineTexts({ terminalView: zhCN }, { terminalView: enUS });
