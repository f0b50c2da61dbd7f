import type { HostProfile } from "../config/defaults";

// A saved host with the fields a test names, the rest plain.
export const savedHost = (id: string, fields: Partial<HostProfile> = {}): HostProfile => ({
  id,
  name: id,
  host: `${id}.example`,
  port: 22,
  username: "root",
  auth: { type: "agent" },
  group: "",
  tags: [],
  favorite: false,
  encoding: "utf-8",
  ...fields,
});
