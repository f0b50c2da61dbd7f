// Texts of the command palette.
import { defineTexts } from "./defineTexts";

const zhCN = {
  palette: {
    title: "命令面板",
    placeholder: "搜索主机、视图或命令，也可输入 user@host[:port]…",
    empty: "没有匹配的结果",
    group: { commands: "命令", spaces: "空间", views: "视图", hosts: "主机", quick: "快速连接" },
    newLocal: "新建本地终端",
    newHost: "新建远程主机…",
    newSerial: "新建串口终端…",
    runInPane: "在当前终端执行命令…",
    commandLabel: "命令",
    localPty: "本地 PTY",
    writeFailed: "无法写入终端",
    splitV: "水平分屏（左右）",
    splitH: "垂直分屏（上下）",
    closeTab: "关闭当前标签",
    newSpace: "新建空间",
    goTo: "跳转到 {{view}}",
    connectTo: "连接到 {{target}}",
    quickNote: "一次性 · 连接时输入临时密码 · 不保存",
  },
};

const enUS = {
  palette: {
    title: "Command palette",
    placeholder: "Search hosts, views or commands, or type user@host[:port]…",
    empty: "No matching results",
    group: { commands: "Commands", spaces: "Spaces", views: "Views", hosts: "Hosts", quick: "Quick connect" },
    newLocal: "New local terminal",
    newHost: "New remote host…",
    newSerial: "New serial terminal…",
    runInPane: "Run a command in the current terminal…",
    commandLabel: "Command",
    localPty: "Local PTY",
    writeFailed: "Couldn't write to the terminal",
    splitV: "Split side by side",
    splitH: "Split top and bottom",
    closeTab: "Close current tab",
    newSpace: "New space",
    goTo: "Go to {{view}}",
    connectTo: "Connect to {{target}}",
    quickNote: "One-time · password asked when connecting · not saved",
  },
};

export const paletteTexts = defineTexts(zhCN, enUS);
