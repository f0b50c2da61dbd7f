import { registerKeyboardProtocol } from "../keyboardProtocol";
import { featureOf, type Feature, type FeatureHost } from "./context";

// The keyboard protocol's sequences; replies go to the program only for live queries. The
// protocol's flags follow the screen in use.
export function installKeyboardProtocol(host: FeatureHost): Feature {
  const { term, protocol, tracker } = host;
  return featureOf(
    ...registerKeyboardProtocol(term.parser, protocol, (text) => host.send(text), () => host.chunk.live),
    term.buffer.onBufferChange((buffer) => {
      protocol.screen = buffer.type;
      if (buffer.type === "alternate") tracker.alternateScreen();
    }),
  );
}
