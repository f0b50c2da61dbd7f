import { t } from "../i18n";

export function PreviewLoading({ name }: { name: string }) {
  return <div className="preview-status preview-loading">{t("preview.loading", { name })}</div>;
}

export function PreviewMessage({ text, alert = false }: { text: string; alert?: boolean }) {
  return (
    <div className="preview-status" role={alert ? "alert" : undefined}>
      {text}
    </div>
  );
}
