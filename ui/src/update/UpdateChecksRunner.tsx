import { useEffect } from "react";

import { useServices } from "../services/ServicesContext";
import { UpdateChecks } from "./updateChecks";

// The silent checks live as long as the application shell: the first runs once it has
// rendered, the timer stops when it goes away.
export function UpdateChecksRunner() {
  const { core } = useServices();
  useEffect(() => {
    const checks = new UpdateChecks(core);
    checks.start();
    return () => checks.dispose();
  }, [core]);
  return null;
}
