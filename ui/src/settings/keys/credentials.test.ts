import { describe, expect, it } from "vitest";

import { knownHostAddress, passwordStrength, rotationDue } from "./credentials";

describe("password strength", () => {
  it.each([
    ["", 0],
    ["abc", 0],
    ["ab1", 1],
    ["abcdefgh", 1],
    ["abcdefg1", 2],
    ["abcdefghijkl", 2],
    ["abcdefghij1", 2],
    ["abcdefghiJ1", 3],
    ["abcdefgJ1", 2],
    ["abcdefghijK1", 4],
    ["Abcdefghijk1!", 4],
  ])("%j scores %i", (text, score) => {
    expect(passwordStrength(text)).toBe(score);
  });
});

describe("the rotation mark", () => {
  const now = Date.UTC(2026, 11, 15);
  const day = 86_400_000;
  it.each([
    [90 * day, null],
    [91 * day - 1, null],
    [91 * day, 91],
    [400 * day, 400],
  ])("%i ms old", (age, days) => {
    expect(rotationDue(now - age, now)).toBe(days);
  });
});

describe("trusted host addresses", () => {
  it.each([
    ["example.org", 22, "example.org:22"],
    ["127.0.0.1", 2222, "127.0.0.1:2222"],
    ["::1", 22, "[::1]:22"],
    ["fe80::1%eth0", 2200, "[fe80::1%eth0]:2200"],
  ])("%s %i", (host, port, address) => {
    expect(knownHostAddress(host, port)).toBe(address);
  });
});
