// Archive kinds by file name and the remote shell commands that unpack and make them.
export type ArchiveKind = "zip" | "tar.gz" | "tar.bz2" | "tar.xz" | "tar";

const KINDS: Array<[string[], ArchiveKind, string]> = [
  [[".zip"], "zip", "-o"],
  [[".tar.gz", ".tgz"], "tar.gz", "-xzf"],
  [[".tar.bz2", ".tbz", ".tbz2"], "tar.bz2", "-xjf"],
  [[".tar.xz", ".txz"], "tar.xz", "-xJf"],
  [[".tar"], "tar", "-xf"],
];

export function archiveKind(name: string): ArchiveKind | null {
  const lower = name.toLowerCase();
  return KINDS.find(([ends]) => ends.some((end) => lower.endsWith(end)))?.[1] ?? null;
}

// Recompressing any tar kind makes a tar.gz; zip stays zip.
export const compressKindOf = (kind: ArchiveKind): "zip" | "tar.gz" => (kind === "zip" ? "zip" : "tar.gz");

export const shellQuote = (text: string) => `'${text.replaceAll("'", "'\\''")}'`;

export function remoteExtractCommand(kind: ArchiveKind, archive: string, folder: string): string {
  if (kind === "zip") return `unzip -o ${shellQuote(archive)} -d ${shellQuote(folder)}`;
  const flag = KINDS.find(([, k]) => k === kind)![2];
  return `tar ${flag} ${shellQuote(archive)} -C ${shellQuote(folder)}`;
}

// The "--" ends the options: quoting stops the shell, but a name such as
// "--checkpoint-action=exec=…" would still be read by tar or zip as an option.
export function remoteCompressCommand(kind: "zip" | "tar.gz", archive: string, parent: string, name: string): string {
  if (kind === "zip") return `cd ${shellQuote(parent)} && zip -r ${shellQuote(archive)} -- ${shellQuote(name)}`;
  return `tar -czf ${shellQuote(archive)} -C ${shellQuote(parent)} -- ${shellQuote(name)}`;
}
