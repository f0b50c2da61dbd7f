import { t } from "../i18n";
import { toast } from "../stores/toastStore";

export interface PreviewTarget { source: "local" | "remote"; path: string; sessionId?: string; size?: number; }
export function openFilePreview(_target: PreviewTarget): void { toast.info(t("files.preview.unavailable")); }
