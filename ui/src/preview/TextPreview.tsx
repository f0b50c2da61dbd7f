import { t } from "../i18n";
import { useServices } from "../services/ServicesContext";
import { CodeView } from "./CodeView";
import { decodePreviewBytes } from "./decodeText";
import { highlightLanguageFor, type PreviewProvider } from "./providers";
import { PreviewLoading, PreviewMessage } from "./PreviewStatus";
import { readFailureText, readPreviewBytes } from "./readPreview";
import { useLoad } from "./useLoad";

export function useDecodedText(path: string, provider: PreviewProvider) {
  const { core } = useServices();
  const limit = provider.limit ?? 0;
  return useLoad(`${provider.id}:${path}`, async () => decodePreviewBytes(await readPreviewBytes(core, path, limit)), (e) => readFailureText(e, limit));
}

export function TextPreview({ path, name, provider }: { path: string; name: string; provider: PreviewProvider }) {
  const load = useDecodedText(path, provider);
  if (load.state === "loading") return <PreviewLoading name={name} />;
  if (load.state === "failed") return <PreviewMessage text={load.message} alert />;
  if (load.value.kind === "binary") return <PreviewMessage text={t("preview.binaryText")} />;
  if (load.value.text === "") return <PreviewMessage text={t("preview.emptyFile")} />;
  return <CodeView text={load.value.text} language={highlightLanguageFor(path)} />;
}
