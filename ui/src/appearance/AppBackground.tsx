import { useSettingsStore } from "../stores/settingsStore";

// The chosen picture behind the whole interface, at its visibility and blur.
export function AppBackground() {
  const mode = useSettingsStore((s) => s.settings.backgroundMode);
  const image = useSettingsStore((s) => s.settings.backgroundImage);
  const opacity = useSettingsStore((s) => s.settings.backgroundOpacity);
  const blur = useSettingsStore((s) => s.settings.backgroundBlur);
  if (mode !== "image" || !image) return null;
  return (
    <div
      className="app-background"
      aria-hidden
      style={{ backgroundImage: `url(${JSON.stringify(image)})`, opacity, filter: blur > 0 ? `blur(${blur}px)` : undefined }}
    />
  );
}
