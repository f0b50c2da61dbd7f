import { useTranslation } from "react-i18next";

import type { HostProfile } from "../config/defaults";
import { jumpChainLabel } from "../config/jumpChain";
import { openMenuAt } from "../components/workspace/PopupMenu";
import { EmojiIcon } from "../emoji/EmojiIcon";
import { useServices } from "../services/ServicesContext";
import { useHostStore } from "../stores/hostStore";
import { useConnectionStore, useHopProgressStore } from "../stores/liveStores";
import { useMonitorPinStore } from "../stores/monitorPinStore";
import { useReachabilityStore } from "../startup/reachability";
import { cardKeyAction } from "./cardKeys";
import { deleteHost, editHost, openHost } from "./centerActions";
import { hostMenu } from "./centerMenus";
import { hostDisplayName } from "./hostOrder";
import { canTogglePin, hopProgressText, statusBadge, terminalSessionOf } from "./hostStatus";
import { lastConnectedText } from "./relativeTime";
import { ResourceFigures } from "./ResourceFigures";

export const HOST_DRAG_TYPE = "application/x-ombrel-host";

interface Props {
  host: HostProfile;
  selected: boolean;
  now: number;
  onSelect(): void;
  onDeleted(): void;
}

export function HostCard({ host, selected, now, onSelect, onDeleted }: Props) {
  const { t, i18n } = useTranslation();
  const services = useServices();
  const hosts = useHostStore((s) => s.hosts);
  const session = terminalSessionOf(useConnectionStore((s) => s.byId[host.id]));
  const reach = useReachabilityStore((s) => s.hosts[host.id]);
  const progress = useHopProgressStore((s) => s.byHost[host.id]);
  const pinned = useMonitorPinStore((s) => s.pinnedHostIds.includes(host.id));
  const badge = statusBadge(session, reach, host, t);
  const pinAllowed = canTogglePin(pinned, session);
  const hop = session.status === "connecting" && host.jumpChain?.length ? hopProgressText(progress, t) : null;
  const menu = (anchor: HTMLElement | { clientX: number; clientY: number }) =>
    openMenuAt(anchor, hostMenu(services, host, { pinned, pinAllowed }, onDeleted), hostDisplayName(host));
  return (
    <div
      className={`host-card${selected ? " selected" : ""}`}
      data-host-id={host.id}
      role="listitem"
      tabIndex={0}
      draggable
      onClick={onSelect}
      onDoubleClick={() => openHost(host)}
      onKeyDown={(e) => {
        const action = cardKeyAction(e);
        if (!action || e.target !== e.currentTarget) return;
        e.preventDefault();
        if (action === "open") openHost(host);
        else menu(e.currentTarget);
      }}
      onContextMenu={(e) => {
        e.preventDefault();
        onSelect();
        menu(e);
      }}
      onDragStart={(e) => e.dataTransfer.setData(HOST_DRAG_TYPE, host.id)}
      onDragOver={(e) => e.dataTransfer.types.includes(HOST_DRAG_TYPE) && e.preventDefault()}
      onDrop={(e) => {
        const moved = e.dataTransfer.getData(HOST_DRAG_TYPE);
        if (!moved) return;
        e.preventDefault();
        useHostStore.getState().reorderHost(moved, host.id);
      }}
    >
      <div className="host-card-head">
        <span className="host-icon" data-emoji={host.emoji || "🌐"}>
          <EmojiIcon emoji={host.emoji || "🌐"} />
        </span>
        <div className="host-names">
          <span className="host-name">{hostDisplayName(host)}</span>
          <span className="host-address">{`${host.username}@${host.host}:${host.port}`}</span>
        </div>
        {/* Offline stays in the plain colour: the reachability poll's tone goes to a dot beside it. */}
        <span className={`status-badge${badge.status === "offline" ? "" : ` tone-${badge.tone}`}`} data-status={badge.status} title={badge.tooltip ?? undefined}>
          {badge.status === "offline" && badge.tone !== "neutral" && <span className={`status-dot tone-${badge.tone}`} aria-hidden="true" />}
          {badge.label}
        </span>
      </div>
      <div className="host-card-buttons" onDoubleClick={(e) => e.stopPropagation()}>
        <button
          type="button"
          className={`host-pin${pinned ? " on" : ""}`}
          disabled={!pinAllowed}
          title={pinAllowed ? t(pinned ? "center.unpin" : "center.pin") : t("center.pinNeedsSession")}
          onClick={(e) => {
            e.stopPropagation();
            useMonitorPinStore.getState().toggle(host.id);
          }}
        >
          📌
        </button>
        <button
          type="button"
          className={`host-favorite${host.favorite ? " on" : ""}`}
          title={t(host.favorite ? "center.unfavorite" : "center.favorite")}
          onClick={(e) => {
            e.stopPropagation();
            useHostStore.getState().toggleFavorite(host.id);
          }}
        >
          {host.favorite ? "★" : "☆"}
        </button>
        <button type="button" className="host-edit" title={t("center.edit")} onClick={(e) => (e.stopPropagation(), editHost(host.id))}>
          ✎
        </button>
        <button
          type="button"
          className="host-delete"
          title={t("center.delete")}
          onClick={(e) => {
            e.stopPropagation();
            void deleteHost(services, host).then((gone) => gone && onDeleted());
          }}
        >
          🗑
        </button>
      </div>
      {host.jumpChain?.length ? <div className="host-chain">{jumpChainLabel(host, hosts)}</div> : null}
      {hop && <div className="host-hop">{hop}</div>}
      {(host.group || host.tags?.length > 0) && (
        <div className="host-badges">
          {host.group && <span className="badge group">{host.group}</span>}
          {host.tags?.map((tag) => (
            <span key={tag} className="badge tag">
              {tag}
            </span>
          ))}
        </div>
      )}
      {session.status === "online" && session.sessionId && <ResourceFigures hostId={host.id} />}
      <div className="host-last">{lastConnectedText(host.lastConnectedAt, now, i18n.language, t)}</div>
    </div>
  );
}
