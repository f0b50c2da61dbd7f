// A page entry's session icons and its idle and bell markers.

import { EmojiIcon } from "../../emoji/EmojiIcon";
import { useWorkspaceStore, type Tab } from "../../stores/workspaceStore";
import { pageIcons, pageMarkers, usePaneNotices } from "../../workspace/pageBadges";
import { useHostStore } from "../../stores/hostStore";
import { useSettingsStore } from "../../stores/settingsStore";

export function PageBadges({ tab, active }: { tab: Tab; active: boolean }) {
  const ws = useWorkspaceStore();
  const { hosts, localProfiles } = useHostStore();
  const notices = usePaneNotices((s) => s.byPane);
  const useEmoji = useSettingsStore((s) => s.settings.sidebarUseEmoji);
  const { icons, more } = pageIcons(
    ws,
    tab,
    {
      host: (id) => hosts.find((h) => h.id === id)?.emoji,
      profile: (id) => (localProfiles.find((p) => p.id === id) ?? localProfiles[0])?.emoji,
    },
    useEmoji,
  );
  return (
    <span className="page-badges" aria-hidden>
      {icons.map((icon, i) =>
        useEmoji ? (
          <span key={i} className="page-icon" data-emoji={icon}>
            <EmojiIcon emoji={icon} />
          </span>
        ) : (
          <span key={i} className="page-glyph">
            {icon}
          </span>
        ),
      )}
      {more > 0 && <span className="page-more">+{more}</span>}
      {pageMarkers(tab, active, notices).map((m) => (
        <span key={m} className={`page-marker marker-${m}`} />
      ))}
    </span>
  );
}
