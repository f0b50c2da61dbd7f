import type { zhCN } from "./zh-CN";

export const enUS: typeof zhCN = {
  app: { name: "Ombrel", local: "Local", newTab: "New tab", noTabs: "No open terminals", closeTab: "Close tab" },
  workspace: { spaceName: "Space {{n}}", serial: "Serial", splitRow: "Split horizontally", splitColumn: "Split vertically", closePane: "Close pane", newSpace: "New space", renameSpace: "Rename space", spaceLabel: "Space name", noPages: "No pages yet" },
  terminal: {
    truncated: "[Output history truncated; showing output from chunk {{firstSeq}} on]",
    exitedSsh: "[Connection closed, exit code {{code}}]",
    exitedSerial: "[Serial port closed, exit code {{code}}]",
    exitedLocal: "[Process exited, exit code {{code}}]",
    connectFailed: "[Connection failed] {{message}}",
    historyBoundary: "── History above · new session below ──",
  },
  toast: {
    close: "Close",
    cancel: "Cancel",
    stage: { scanning: "Scanning…", preparing: "Preparing…", transferring: "Transferring…", finishing: "Finishing · {{done}} / {{total}}" },
    remaining: {
      under10: "Less than 10s left",
      seconds: "About {{s}}s left",
      minutes: "About {{m}}m left",
      minutesSeconds: "About {{m}}m {{s}}s left",
      hours: "About {{h}}h left",
      hoursMinutes: "About {{h}}h {{m}}m left",
    },
  },
  modal: { ok: "OK", cancel: "Cancel" },
  hostKey: {
    title: "Confirm host key",
    body: "First connection to {{host}}; its host key fingerprint is {{fingerprint}}. Trust it and continue?",
    accept: "Trust and connect",
    reject: "Reject",
  },
  transfers: { persistenceError: "Couldn't save transfer recovery data" },
  config: {
    unreadable: "The settings file couldn't be read; using the defaults",
    keptAs: "The original file was kept as {{path}}. Nothing is saved until you change a setting.",
  },
  connections: {
    reconnected: "Reconnected to “{{name}}”",
    reconnectFailed: "Reconnecting to “{{name}}” failed",
  },
};
