import { readFileSync } from "node:fs";
import path from "node:path";

import { describe, expect, expectTypeOf, it } from "vitest";

import type { CommandArgs, CommandReply, EventPayloads } from "./commands";
import { COMMAND_TABLE } from "./commandTable";
import type { AttachReply, OutputEvent } from "./payloads";

type FixtureEntry = { name: string; mode: string; args: Array<[string, string, boolean]> };
const readFixture = (name: string) =>
  JSON.parse(readFileSync(path.join(__dirname, "../../../tests/fixtures", name), "utf8"));
// The contract's commands, and the ones this build adds to it (each with its reason).
const fixture: FixtureEntry[] = readFixture("command_table.json");
const additions: Record<string, string> = readFixture("command_additions.json");

describe("the typed command map", () => {
  it("lists the core's commands in order, each with its mode and arguments", () => {
    const ours = Object.entries(COMMAND_TABLE).map(([name, entry]) => ({ name, mode: entry.mode, args: entry.args }));
    const contract = ours.filter((c) => !(c.name in additions));
    expect(contract.map((c) => c.name)).toEqual(fixture.map((c) => c.name));
    expect(contract).toEqual(fixture);
    expect(ours.filter((c) => c.name in additions).map((c) => c.name)).toEqual(Object.keys(additions));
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
