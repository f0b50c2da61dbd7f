import { describe, expect, it } from "vitest";

import { OrderedWriter } from "./orderedWriter";

describe("input to a backend", () => {
  it("has one write in flight, in typing order, with what was typed meanwhile sent together", async () => {
    const sent: string[] = [];
    const answers: Array<(ok: boolean) => void> = [];
    const writer = new OrderedWriter(
      (data) =>
        new Promise((resolve, reject) => {
          sent.push(data);
          answers.push((ok) => (ok ? resolve(null) : reject(new Error("gone"))));
        }),
    );
    const settle = () => new Promise((r) => setTimeout(r, 0));
    writer.send("e");
    writer.send("c");
    writer.send("h");
    await settle();
    expect(sent).toEqual(["e"]);
    // A failed write does not hold up the next.
    answers[0](false);
    await settle();
    expect(sent).toEqual(["e", "ch"]);
    writer.send("o");
    answers[1](true);
    await settle();
    expect(sent).toEqual(["e", "ch", "o"]);
    answers[2](true);
    await settle();
    writer.send("\r");
    expect(sent).toEqual(["e", "ch", "o", "\r"]);
  });
});
