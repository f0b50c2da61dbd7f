import { describe, expect, it } from "vitest";

import { choosePort, CUSTOM, initialSerialForm, serialConnectSettings, serialPortLabel } from "./serialForm";

describe("the serial dialog", () => {
  it.each([
    [{ portName: "/dev/ttyUSB0" }, "/dev/ttyUSB0"],
    [{ portName: "/dev/ttyUSB0", product: "CP2102", manufacturer: "Silicon Labs" }, "/dev/ttyUSB0 — CP2102 · Silicon Labs"],
    [{ portName: "/dev/ttyACM0", manufacturer: "Arduino" }, "/dev/ttyACM0 — Arduino"],
  ])("labels %j as %s", (port, label) => expect(serialPortLabel(port)).toBe(label));

  it("takes the first port unless the choice is still listed or custom", () => {
    const ports = [{ portName: "/dev/a" }, { portName: "/dev/b" }];
    expect([choosePort("", ports), choosePort("/dev/b", ports), choosePort("/dev/gone", ports), choosePort(CUSTOM, ports), choosePort("/dev/a", [])]).toEqual([
      "/dev/a", "/dev/b", "/dev/a", CUSTOM, "",
    ]);
  });

  it.each<[string, Partial<ReturnType<typeof initialSerialForm>>, object | null]>([
    ["a listed port at the default rate", { port: "/dev/a" }, { path: "/dev/a", baudRate: 115200, dataBits: 8, parity: "none", stopBits: 1, flowControl: "none" }],
    ["no port yet", {}, null],
    ["a trimmed custom path", { port: CUSTOM, customPath: "  /dev/x  ", baud: "9600" }, { path: "/dev/x", baudRate: 9600 }],
    ["a blank custom path", { port: CUSTOM, customPath: "   " }, null],
    ["a custom rate", { port: "/dev/a", baud: CUSTOM, customBaud: "250000" }, { baudRate: 250000 }],
    ["a custom rate that is no number", { port: "/dev/a", baud: CUSTOM, customBaud: "fast" }, null],
    ["an empty custom rate", { port: "/dev/a", baud: CUSTOM, customBaud: "" }, null],
    ["a custom rate of 0", { port: "/dev/a", baud: CUSTOM, customBaud: "0" }, null],
  ])("connect with %s", (_, patch, expected) => {
    const got = serialConnectSettings({ ...initialSerialForm(), ...patch });
    if (expected === null) expect(got).toBeNull();
    else expect(got).toMatchObject(expected);
  });
});
