import { afterEach, describe, expect, it } from "vitest";

import { i18n } from "../i18n";
import { updateErrorText } from "./updateError";

describe("the updater's failures in the interface language", () => {
  afterEach(() => void i18n.changeLanguage("zh-CN"));

  it.each<[unknown, string]>([
    [{ code: "error.fallback", detail: "updater check: Could not fetch a valid release JSON from the remote" }, "检查更新出错：无法从更新服务器获取有效的版本信息"],
    [{ code: "error.fallback", detail: "updater init: Updater does not have any endpoints set." }, "无法启动更新程序：未配置更新地址"],
    [{ code: "error.fallback", detail: "updater check: error sending request" }, "检查更新出错：error sending request"],
    ["error.fallback: no update available", "没有可用的更新"],
    ["error.fallback: download_and_install failed: Download request failed with status: 404", "Download request failed with status: 404"],
    [{ code: "ssh.connect_failed_or_timeout" }, "连接失败或超时"],
  ])("%j", (error, text) => {
    expect(updateErrorText(error)).toBe(text);
  });

  it("follows the language", async () => {
    await i18n.changeLanguage("en-US");
    expect(updateErrorText("error.fallback: updater check: Could not fetch a valid release JSON from the remote")).toBe(
      "Checking for updates failed: The update server gave no valid release information",
    );
  });
});
