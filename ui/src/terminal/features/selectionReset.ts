import { featureOf, listenOn, type Feature, type FeatureHost } from "./context";

// A selection does not outlive the screen it was made on, a resize or the window's focus.
export function installSelectionReset({ term }: FeatureHost): Feature {
  const clear = () => term.clearSelection();
  return featureOf(term.buffer.onBufferChange(clear), term.onResize(clear), listenOn(window, "blur", clear));
}
