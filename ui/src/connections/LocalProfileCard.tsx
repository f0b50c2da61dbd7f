import { useTranslation } from "react-i18next";

import type { LocalProfile } from "../config/defaults";
import { profileShell } from "../config/localShell";
import { openMenuAt } from "../components/workspace/PopupMenu";
import { EmojiIcon } from "../emoji/EmojiIcon";
import { useHostStore } from "../stores/hostStore";
import { useLoginShellStore } from "../stores/loginShellStore";
import { localTitle } from "../workspace/localTitles";
import { cardKeyAction } from "./cardKeys";
import { openLocalProfile } from "./centerActions";
import { localProfileMenu } from "./centerMenus";

export function LocalProfileCard({ profile, selected, onSelect }: { profile: LocalProfile; selected: boolean; onSelect(): void }) {
  const { t } = useTranslation();
  const profiles = useHostStore((s) => s.localProfiles);
  const loginShell = useLoginShellStore((s) => s.path);
  const title = localTitle(profile.id);
  const menu = (anchor: HTMLElement | { clientX: number; clientY: number }) => openMenuAt(anchor, localProfileMenu(profile, profiles), title);
  return (
    <div
      className={`host-card local-card${selected ? " selected" : ""}`}
      data-local-profile-id={profile.id}
      role="listitem"
      tabIndex={0}
      onClick={onSelect}
      onDoubleClick={() => openLocalProfile(profile)}
      onKeyDown={(e) => {
        const action = cardKeyAction(e);
        if (!action || e.target !== e.currentTarget) return;
        e.preventDefault();
        if (action === "open") openLocalProfile(profile);
        else menu(e.currentTarget);
      }}
      onContextMenu={(e) => {
        e.preventDefault();
        onSelect();
        menu(e);
      }}
    >
      <div className="host-card-head">
        <span className="host-icon" data-emoji={profile.emoji || "💻"}>
          <EmojiIcon emoji={profile.emoji || "💻"} />
        </span>
        <div className="host-names">
          <span className="host-name">{title}</span>
          <span className="host-address">{profileShell(profile, loginShell)}</span>
        </div>
        {profiles[0]?.id === profile.id && <span className="badge default">{t("center.defaultBadge")}</span>}
      </div>
      <div className="host-badges">
        {profile.env.length > 0 && <span className="badge">{t("center.envCount", { count: profile.env.length })}</span>}
        {profile.cwd && <span className="badge cwd">{profile.cwd}</span>}
      </div>
    </div>
  );
}
