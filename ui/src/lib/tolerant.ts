import { isNotImplemented } from "../errors/appError";

const reported = new Set<string>();

// Runs a start-up call whose subsystem may not be built yet: a "not implemented" answer is
// logged once per command and the caller goes on without a result.
export async function tolerant<T>(name: string, call: () => Promise<T>, failureText = `${name}:`): Promise<T | undefined> {
  try {
    return await call();
  } catch (error) {
    if (isNotImplemented(error)) {
      if (!reported.has(name)) {
        reported.add(name);
        console.warn(`${name}: not implemented yet`);
      }
    } else {
      console.error(failureText, error);
    }
    return undefined;
  }
}

export function resetTolerantReports(): void {
  reported.clear();
}
