import type { ReactNode } from "react";

import { coreOver, type Invoke } from "../bridge/core";
import { createServices } from "./services";
import { ServicesProvider } from "./ServicesContext";

// Views under test get the real services over a core that answers every command with null.
export function withServices(node: ReactNode, invoke: Invoke = async <T,>() => null as T) {
  return <ServicesProvider services={createServices(coreOver(invoke))}>{node}</ServicesProvider>;
}
