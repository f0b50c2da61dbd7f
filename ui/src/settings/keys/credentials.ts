// The keys page's small judgements: how strong a typed secret looks, when a stored one is due
// for rotation, and how a trusted host's address reads.
export const ROTATION_DAYS = 90;
const DAY_MS = 86_400_000;

export function passwordStrength(text: string): number {
  if (text.length === 0) return 0;
  const kinds = [/[a-z]/, /[A-Z]/, /[0-9]/, /[^a-zA-Z0-9]/].filter((re) => re.test(text)).length;
  let score = 0;
  if (text.length >= 8) score++;
  if (text.length >= 12) score++;
  if (kinds >= 2) score++;
  if (kinds >= 3 && text.length >= 10) score++;
  return Math.min(score, 4);
}

// Whole days since the last change when they are past the rotation age, else null.
export function rotationDue(updatedAt: number, now: number): number | null {
  const days = Math.floor((now - updatedAt) / DAY_MS);
  return days > ROTATION_DAYS ? days : null;
}

export const knownHostAddress = (host: string, port: number) => (host.includes(":") ? `[${host}]:${port}` : `${host}:${port}`);
