// Back and forward through the folders a pane showed.
export interface FolderHistory {
  paths: string[];
  index: number;
  pending?: string;
}

export const HISTORY_LIMIT = 100;

export const emptyHistory = (): FolderHistory => ({ paths: [], index: -1 });

export function recordFolder(history: FolderHistory, path: string): FolderHistory {
  if (history.paths[history.index] === path || history.pending === path) return { paths: history.paths, index: history.index };
  const paths = [...history.paths.slice(0, history.index + 1), path].slice(-HISTORY_LIMIT);
  return { paths, index: paths.length - 1 };
}

// The folder a step back (-1) or forward (+1) leads to, with the history pointing at it;
// null at either end.
export function stepHistory(history: FolderHistory, step: -1 | 1): { history: FolderHistory; path: string } | null {
  const index = history.index + step;
  if (index < 0 || index >= history.paths.length) return null;
  return { history: { paths: history.paths, index, pending: history.paths[index] }, path: history.paths[index] };
}
