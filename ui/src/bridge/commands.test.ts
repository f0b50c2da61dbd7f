import { readFileSync } from "node:fs";
import path from "node:path";

import { describe, expect, expectTypeOf, it } from "vitest";

import type { CommandArgs, CommandReply, EventPayloads } from "./commands";
import { COMMAND_TABLE } from "./commandTable";
import type { AttachReply, OutputEvent } from "./payloads";

type FixtureEntry = { name: string; mode: string; args: Array<[string, string, boolean]> };
const fixture: FixtureEntry[] = JSON.parse(
  readFileSync(path.join(__dirname, "../../../tests/fixtures/command_table.json"), "utf8"),
);

describe("the typed command map", () => {
  it("lists the core's commands in order, each with its mode and arguments", () => {
    const ours = Object.entries(COMMAND_TABLE).map(([name, entry]) => ({ name, mode: entry.mode, args: entry.args }));
    expect(ours.map((c) => c.name)).toEqual(fixture.map((c) => c.name));
    expect(ours).toEqual(fixture);
  });

  it("types arguments from the table and replies from the payloads", () => {
    expectTypeOf<CommandArgs<"pty_resize">>().toEqualTypeOf<{ ptyId: string; cols: number; rows: number }>();
    expectTypeOf<CommandArgs<"pty_attach">>().toEqualTypeOf<{ ptyId: string; afterSeq?: number | null }>();
    // The application handle is the core's own, not an argument of the page.
    expectTypeOf<CommandArgs<"store_read">>().toEqualTypeOf<{}>();
    expectTypeOf<CommandArgs<"pty_create">["env"]>().toEqualTypeOf<Array<[string, string]>>();
    expectTypeOf<CommandReply<"pty_attach">>().toEqualTypeOf<AttachReply>();
    expectTypeOf<EventPayloads["pty://p-1/chunk"]>().toEqualTypeOf<OutputEvent>();
  });
});
