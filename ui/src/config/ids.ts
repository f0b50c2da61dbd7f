const ALPHABET = "0123456789abcdefghijklmnopqrstuvwxyz";

// The current time in base 36 and six random base-36 characters.
export function newId(now: number = Date.now()): string {
  let tail = "";
  const random = new Uint8Array(6);
  crypto.getRandomValues(random);
  for (const byte of random) tail += ALPHABET[byte % 36];
  return now.toString(36) + tail;
}

export const secretId = (kind: "password" | "passphrase") => `${kind}-${newId()}`;
export const vaultEntryId = () => `vault-${newId()}`;
export const customThemeId = () => `custom-${newId()}`;
export const migratedId = () => `mig-${newId()}`;
