import { registerBroadcastWriter } from "../broadcast";
import { featureOf, type Feature, type FeatureHost } from "./context";

// Input broadcast from another pane of the group reaches this pane's backend directly.
export function installBroadcastWriter(host: FeatureHost): Feature {
  return featureOf(registerBroadcastWriter(host.paneId, (data) => host.send(data)));
}
