// The table worker: one request, one answer, then the page ends it.
import { parseTable, type TableRequest } from "./tableParse";

self.onmessage = (event: MessageEvent<TableRequest>) => {
  self.postMessage(parseTable(event.data));
};
