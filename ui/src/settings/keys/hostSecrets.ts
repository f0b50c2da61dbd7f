// The secrets the session editor keeps in the vault for saved hosts, named by their host: the
// vault page lists them beside its own entries, and never shows one.
import type { HostProfile } from "../../config/defaults";
import { hostDisplayName } from "../../connections/hostOrder";

export interface HostSecret {
  id: string;
  hostId: string;
  hostName: string;
  kind: "password" | "passphrase";
}

export function hostSecrets(hosts: readonly HostProfile[]): HostSecret[] {
  return hosts.flatMap((host): HostSecret[] => {
    const { auth } = host;
    const id = auth.type === "password" ? auth.passwordId : auth.type === "key" ? auth.passphraseId : undefined;
    if (!id) return [];
    return [{ id, hostId: host.id, hostName: hostDisplayName(host), kind: auth.type === "password" ? "password" : "passphrase" }];
  });
}
