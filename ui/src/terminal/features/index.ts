import { installBell } from "./bellFeature";
import { installBroadcastWriter } from "./broadcastWriter";
import type { Feature, FeatureHost } from "./context";
import { installKeyboardProtocol } from "./keyboardProtocolFeature";
import { installKeys } from "./keys";
import { installPathLinks } from "./pathLinks";
import { installPointer } from "./pointer";
import { installSelectionReset } from "./selectionReset";
import { installShellIntegration } from "./shellIntegration";
import { installWebLinks } from "./webLinks";

// Everything a pane adds around its emulator, one module each.
const FEATURES: Array<(host: FeatureHost) => Feature> = [
  installShellIntegration,
  installKeyboardProtocol,
  installSelectionReset,
  installWebLinks,
  installPathLinks,
  installBell,
  installPointer,
  installKeys,
  installBroadcastWriter,
];

export function installFeatures(host: FeatureHost): Feature[] {
  return FEATURES.map((install) => install(host));
}
