import { t } from "../i18n";
import type { PreviewDescriptor } from "../workspace/model";
import { DocxPreview, SheetPreview } from "./DocumentPreviews";
import { ImagePreview } from "./ImagePreview";
import { MarkdownPreview } from "./MarkdownPreview";
import { MediaPreview } from "./MediaPreview";
import { PreviewLoading, PreviewMessage } from "./PreviewStatus";
import { providerById, type PreviewProvider } from "./providers";
import { TablePreview } from "./TablePreview";
import { TextPreview } from "./TextPreview";
import { useAssetUrl } from "./useAssetUrl";
import "./preview.css";

// The web view's own PDF display of the file.
function PdfPreview({ path, name }: { path: string; name: string }) {
  const url = useAssetUrl(path);
  if (url.state === "loading") return <PreviewLoading name={name} />;
  if (url.state === "failed") return <PreviewMessage text={t("preview.openFailed")} alert />;
  return <iframe className="preview-pdf" title={name} src={url.value} />;
}

function ProviderView({ provider, path, name }: { provider: PreviewProvider; path: string; name: string }) {
  const props = { path, name, provider };
  switch (provider.id) {
    case "builtin.text":
      return <TextPreview {...props} />;
    case "builtin.markdown":
      return <MarkdownPreview {...props} />;
    case "builtin.csv":
      return <TablePreview {...props} />;
    case "builtin.docx":
      return <DocxPreview {...props} />;
    case "builtin.xlsx":
      return <SheetPreview {...props} />;
    case "builtin.image":
      return <ImagePreview path={path} name={name} />;
    case "builtin.media":
      return <MediaPreview path={path} name={name} />;
    case "builtin.pdf":
      return <PdfPreview path={path} name={name} />;
  }
}

export function FilePreview({ preview }: { preview: PreviewDescriptor }) {
  const provider = providerById(preview.providerId);
  if (!provider) return <PreviewMessage text={t("preview.noProvider", { path: preview.localPath })} />;
  return (
    <div className="file-preview" data-preview-provider={provider.id} data-preview-path={preview.localPath}>
      <ProviderView key={preview.localPath} provider={provider} path={preview.localPath} name={preview.fileName} />
    </div>
  );
}
