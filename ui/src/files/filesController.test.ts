import { beforeEach, describe, expect, it, vi } from "vitest";

import type { HostProfile } from "../config/defaults";
import { FilesController } from "./filesController";
import { useFileWorkspace } from "./fileWorkspaceStore";

const host = (id: string) => ({ id, name: id, host: `${id}.example`, port: 22, username: "u" }) as unknown as HostProfile;
const online = (sessionId: string) => ({ status: "online" as const, sessionId });
const flush = () => new Promise((r) => setTimeout(r, 0));

// A remote side whose folders exist only while listed in `folders`.
function fakeCore(folders: Set<string>) {
  const calls: Array<[string, Record<string, unknown> | undefined]> = [];
  const invoke = vi.fn(async (name: string, args?: Record<string, unknown>): Promise<unknown> => {
    calls.push([name, args]);
    if (name === "sftp_list" || name === "fs_list") {
      const path = String(args?.path);
      if (!folders.has(path)) throw new Error(`no such file: ${path}`);
      return [{ name: "x", path: `${path === "/" ? "" : path}/x`, kind: "file", size: 1 }];
    }
    return null;
  });
  return { invoke, calls };
}

function setup(folders: string[]) {
  const core = fakeCore(new Set(folders));
  const errors: Array<[string, string | undefined]> = [];
  const controller = new FilesController({
    invoke: core.invoke as never,
    describe: (e) => String(e instanceof Error ? e.message : e),
    t: (key, values) => `${key}${values ? JSON.stringify(values) : ""}`,
    notices: { error: (title, description) => errors.push([title, description]) },
  });
  return { controller, core, errors };
}

describe("file view controller", () => {
  beforeEach(() => useFileWorkspace.setState({ lastRemotePaths: {}, history: {} }));

  it("reloads the same folder quietly after a reconnect and falls back to / with a notice when it is gone", async () => {
    const folders = new Set(["/", "/srv/data"]);
    const { controller, core, errors } = setup([]);
    core.invoke.mockImplementation(async (name: string, args?: Record<string, unknown>) => {
      if (name !== "sftp_list") return null;
      if (!folders.has(String(args?.path))) throw new Error("no such file");
      return [];
    });
    const hosts = [host("h1")];
    controller.sync(hosts, { h1: online("s1") });
    await flush();
    expect(await controller.load("remote", "/srv/data")).toBe("loaded");

    controller.sync(hosts, { h1: { status: "offline", sessionId: "" } });
    controller.sync(hosts, { h1: online("s2") });
    await flush();
    expect(controller.pane("remote").folder).toBe("/srv/data");
    expect(errors).toEqual([]);

    folders.delete("/srv/data");
    controller.sync(hosts, { h1: online("s3") });
    await flush();
    await flush();
    expect(controller.pane("remote").folder).toBe("/");
    expect(errors).toEqual([["files.fallback.title", 'files.fallback.body{"path":"/srv/data"}']]);
  });

  it("starts another host at its last remote folder", async () => {
    const { controller, core } = setup(["/", "/home/u"]);
    useFileWorkspace.getState().setLastRemotePath("h2", "/home/u");
    controller.sync([host("h1"), host("h2")], { h2: online("s9") });
    controller.choose(host("h2"), online("s9"));
    await flush();
    expect(controller.pane("remote").folder).toBe("/home/u");
    expect(core.calls.filter(([n]) => n === "connection_ensure")).toHaveLength(1);
    expect(core.calls.some(([n, a]) => n === "connection_session" && a?.hostId === "h2")).toBe(true);
  });

  it("applies only the latest answer of a pane and keeps the listing when a load fails", async () => {
    const { controller, core, errors } = setup(["/a", "/b"]);
    let release: () => void = () => {};
    core.invoke.mockImplementationOnce(async () => {
      await new Promise<void>((r) => (release = r));
      return [{ name: "late", path: "/a/late", kind: "file", size: 1 }];
    });
    const slow = controller.load("local", "/a");
    await controller.load("local", "/b");
    release();
    expect(await slow).toBe("stale");
    expect(controller.pane("local").folder).toBe("/b");
    expect(await controller.load("local", "/missing")).toBe("failed");
    expect(controller.pane("local").entries.map((e) => e.path)).toEqual(["/b/x"]);
    expect(errors[0][0]).toBe('files.cannotOpen{"path":"/missing"}');
  });

  it("goes back and forward through the folders loaded", async () => {
    const { controller } = setup(["/a", "/b", "/c"]);
    for (const f of ["/a", "/b", "/c"]) await controller.load("local", f);
    controller.step("local", -1);
    await flush();
    controller.step("local", -1);
    await flush();
    expect(controller.pane("local").folder).toBe("/a");
    controller.step("local", 1);
    await flush();
    expect(controller.pane("local").folder).toBe("/b");
    expect(useFileWorkspace.getState().history.local.paths).toEqual(["/a", "/b", "/c"]);
  });

  it("shows remote search results in place of the listing until the folder changes", async () => {
    const { controller, core } = setup(["/", "/srv"]);
    let reply: (value: unknown) => void = () => {};
    core.invoke.mockImplementation(async (name: string, args?: Record<string, unknown>) => {
      if (name === "sftp_search") return new Promise((r) => (reply = r));
      if (name === "sftp_list") return [{ name: "listed", path: `${args?.path === "/" ? "" : args?.path}/listed`, kind: "file" }];
      return null;
    });
    controller.sync([host("h1")], { h1: online("s1") });
    await flush();
    const searching = controller.searchRemote("  log ");
    await flush();
    expect(core.invoke.mock.calls.at(-1)).toEqual(["sftp_search", expect.objectContaining({ sessionId: "s1", root: "/", query: "log", showHidden: false })]);
    reply({ entries: [{ name: "a.log", path: "/var/a.log", kind: "file" }], errors: [], scanned: 40, truncated: true });
    await searching;
    expect(controller.shown("remote").map((e) => e.path)).toEqual(["/var/a.log"]);
    expect(controller.state.search).toMatchObject({ running: false, truncated: true, scanned: 40 });

    await controller.load("remote", "/srv");
    expect(controller.state.search).toBeNull();
    expect(controller.shown("remote").map((e) => e.path)).toEqual(["/srv/listed"]);
  });
});
