// Two ends of a port as a worker's would be: every message is copied by the structured clone
// (so a function that slipped through fails as it would in a browser) and arrives in a later
// task; terminating stops delivery both ways.
import type { RealmPort } from "./realmPeer";
import type { RealmWorker } from "./realmPlugin";

type Listener = (event: MessageEvent) => void;

export function portPair(): { page: RealmWorker; realm: RealmPort; terminated: () => boolean } {
  const pageListeners = new Set<Listener>();
  const realmListeners = new Set<Listener>();
  let ended = false;
  const deliver = (to: Set<Listener>, message: unknown) => {
    const data = structuredClone(message);
    setTimeout(() => {
      if (!ended) for (const listener of to) listener({ data } as MessageEvent);
    });
  };
  return {
    page: {
      postMessage: (message) => deliver(realmListeners, message),
      addEventListener: (_type, listener) => void pageListeners.add(listener),
      onerror: null,
      terminate: () => void (ended = true),
    },
    realm: {
      postMessage: (message) => deliver(pageListeners, message),
      addEventListener: (_type, listener) => void realmListeners.add(listener),
    },
    terminated: () => ended,
  };
}
