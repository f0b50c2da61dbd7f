import { renderToStaticMarkup } from "react-dom/server";
import { describe, expect, it } from "vitest";

import "../i18n";
import { HostKeyPromptBody, hostKeyDetails, hostKeyTitle } from "./hostKeyPrompt";

const request = { host: "10.0.0.5", port: 22, keyType: "ssh-ed25519", fingerprint: "SHA256:new", status: "unknown" };

describe("the host-key prompt", () => {
  it.each([
    ["a managed prompt", { requestKey: "managed-1", request }, "10.0.0.5:22"],
    ["a bare request", request, "10.0.0.5:22"],
    ["an IPv6 address", { ...request, host: "fe80::1" }, "[fe80::1]:22"],
    ["an address already bracketed", { ...request, host: "[::1]", port: 2222 }, "[::1]:2222"],
  ])("reads %s", (_, prompt, address) => {
    const details = hostKeyDetails(prompt);
    expect(details).toEqual({ address, keyType: "ssh-ed25519", fingerprint: "SHA256:new", previousFingerprint: null });
    expect(hostKeyTitle(details)).toBe("确认主机密钥");
  });

  it("shows a changed key with the previous fingerprint and a warning, and an unknown one without", () => {
    const changed = hostKeyDetails({ requestKey: "k", request: { ...request, status: "changed", previousFingerprint: "SHA256:old" } });
    expect(changed.previousFingerprint).toBe("SHA256:old");
    expect(hostKeyTitle(changed)).toBe("主机密钥已变更");
    const shown = document.createElement("div");
    shown.innerHTML = renderToStaticMarkup(<HostKeyPromptBody details={changed} />);
    expect(shown.querySelector(".host-key-warning")).not.toBeNull();
    expect(shown.querySelector(".host-key-previous")?.textContent).toBe("SHA256:old");
    expect(shown.querySelector(".host-key-fingerprint")?.textContent).toBe("SHA256:new");
    expect(shown.querySelector(".host-key-type")?.textContent).toBe("ssh-ed25519");
    shown.innerHTML = renderToStaticMarkup(<HostKeyPromptBody details={hostKeyDetails(request)} />);
    expect(shown.querySelector(".host-key-warning")).toBeNull();
    expect(shown.querySelector(".host-key-previous")).toBeNull();
  });
});
