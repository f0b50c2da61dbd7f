// The serial dialog's choices and what "connect" sends.
import type { SerialPortDescriptor } from "../bridge/payloads";

export type { SerialPortDescriptor };

export const BAUD_RATES = [9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600];
export const CUSTOM = "custom";

export interface SerialFormState {
  port: string; // a listed port name, CUSTOM, or "" before the list arrived
  customPath: string;
  baud: string; // one of BAUD_RATES as text, or CUSTOM
  customBaud: string;
  dataBits: number;
  parity: "none" | "odd" | "even";
  stopBits: number;
  flowControl: "none" | "software" | "hardware";
}

export const initialSerialForm = (): SerialFormState => ({
  port: "",
  customPath: "",
  baud: "115200",
  customBaud: "",
  dataBits: 8,
  parity: "none",
  stopBits: 1,
  flowControl: "none",
});

export function serialPortLabel(port: SerialPortDescriptor): string {
  const extra = [port.product, port.manufacturer].filter((x) => !!x).join(" · ");
  return extra ? `${port.portName} — ${extra}` : port.portName;
}

// The port chosen once a list arrives: the first listed, unless the current choice is still
// listed or the custom path is chosen.
export function choosePort(current: string, ports: SerialPortDescriptor[]): string {
  if (current === CUSTOM || ports.some((p) => p.portName === current)) return current;
  return ports[0]?.portName ?? "";
}

// The `newSerialTab` settings, or null while "connect" stays disabled.
export function serialConnectSettings(f: SerialFormState) {
  const path = f.port === CUSTOM ? f.customPath.trim() : f.port;
  const custom = Number(f.customBaud);
  const baudRate = f.baud === CUSTOM ? (f.customBaud.trim() && Number.isFinite(custom) ? custom : 0) : Number(f.baud);
  if (!path || !(baudRate > 0)) return null;
  return { path, baudRate, dataBits: f.dataBits, parity: f.parity, stopBits: f.stopBits, flowControl: f.flowControl };
}
