import { useEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { List, type RowComponentProps } from "react-window";

import { EMOJI_GROUPS, loadEmojiCatalog, searchEmoji, suggested } from "./catalog";
import type { CatalogRecord } from "./catalogBuild";
import { EmojiIcon } from "./EmojiIcon";

const COLUMNS = 8;
const ROW_HEIGHT = 40;
const GRID_HEIGHT = 280;

type Tab = "suggested" | (typeof EMOJI_GROUPS)[number];

// The field's button shows the current icon (or the default one) and opens the picker.
export function EmojiPicker({ value, defaultEmoji, onChange }: { value: string; defaultEmoji: string; onChange(emoji: string): void }) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  const field = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!open) return;
    const outside = (e: MouseEvent) => {
      if (!field.current?.contains(e.target as Node)) setOpen(false);
    };
    document.addEventListener("mousedown", outside);
    return () => document.removeEventListener("mousedown", outside);
  }, [open]);

  const choose = (emoji: string) => {
    onChange(emoji);
    setOpen(false);
  };
  return (
    <div className="emoji-field" ref={field}>
      <button
        type="button"
        className="emoji-picker-button"
        data-value={value}
        aria-haspopup="dialog"
        aria-expanded={open}
        title={t("editor.emojiPicker.open")}
        onClick={() => setOpen((o) => !o)}
      >
        <EmojiIcon emoji={value || defaultEmoji} />
      </button>
      {open && <EmojiPopover onPick={choose} onClose={() => setOpen(false)} />}
    </div>
  );
}

function EmojiPopover({ onPick, onClose }: { onPick(emoji: string): void; onClose(): void }) {
  const { t } = useTranslation();
  const [catalog, setCatalog] = useState<CatalogRecord[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [query, setQuery] = useState("");
  const [tab, setTab] = useState<Tab>("suggested");

  // Every opening asks again: a failed load is not kept by the catalog module.
  useEffect(() => {
    let live = true;
    loadEmojiCatalog().then(
      (list) => live && setCatalog(list),
      (e: unknown) => live && setError(e instanceof Error ? e.message : String(e)),
    );
    return () => {
      live = false;
    };
  }, []);

  const searching = query.trim() !== "";
  const records = useMemo(() => {
    if (!catalog) return [];
    if (searching) return searchEmoji(catalog, query);
    return tab === "suggested" ? suggested(catalog) : catalog.filter((r) => r.group === tab);
  }, [catalog, query, searching, tab]);

  return (
    <div
      className="emoji-picker"
      role="dialog"
      aria-label={t("editor.emojiPicker.title")}
      onKeyDown={(e) => {
        if (e.key !== "Escape") return;
        e.stopPropagation();
        onClose();
      }}
    >
      <div className="emoji-picker-top">
        <input
          className="emoji-search"
          type="search"
          autoFocus
          placeholder={t("editor.emojiPicker.search")}
          value={query}
          onChange={(e) => setQuery(e.currentTarget.value)}
          onKeyDown={(e) => {
            // Enter must not submit the surrounding form; it takes the first match instead.
            if (e.key !== "Enter") return;
            e.preventDefault();
            if (records[0]) onPick(records[0].emoji);
          }}
        />
        <button type="button" className="emoji-clear" data-action="clear-emoji" onClick={() => onPick("")}>
          {t("editor.emojiPicker.clear")}
        </button>
      </div>
      <div className="emoji-tabs" role="tablist">
        {(["suggested", ...EMOJI_GROUPS] as Tab[]).map((id) => (
          <button
            key={id}
            type="button"
            role="tab"
            className="emoji-tab"
            data-tab={id}
            aria-selected={!searching && tab === id}
            onClick={() => {
              setTab(id);
              setQuery("");
            }}
          >
            {t(`editor.emojiPicker.groups.${id}`)}
          </button>
        ))}
      </div>
      {error ? (
        <div className="emoji-status emoji-error" role="alert">
          {error}
        </div>
      ) : !catalog ? (
        <div className="emoji-status">{t("editor.emojiPicker.loading")}</div>
      ) : records.length === 0 ? (
        <div className="emoji-status">{t("editor.emojiPicker.none")}</div>
      ) : (
        <EmojiGrid key={searching ? "search" : tab} records={records} onPick={onPick} />
      )}
    </div>
  );
}

type RowProps = { records: CatalogRecord[]; onPick(emoji: string): void };

function EmojiRow({ index, style, ariaAttributes, records, onPick }: RowComponentProps<RowProps>) {
  const cells = records.slice(index * COLUMNS, (index + 1) * COLUMNS);
  return (
    <div className="emoji-row" style={style} {...ariaAttributes}>
      {cells.map((r) => (
        <button key={r.hexcode} type="button" className="emoji-item" data-emoji={r.emoji} title={r.annotation} onClick={() => onPick(r.emoji)}>
          <EmojiIcon emoji={r.emoji} />
        </button>
      ))}
    </div>
  );
}

// Only the rows on screen exist, so the large groups cost no more than the small ones.
function EmojiGrid({ records, onPick }: RowProps) {
  return (
    <List
      className="emoji-grid"
      rowComponent={EmojiRow}
      rowCount={Math.ceil(records.length / COLUMNS)}
      rowHeight={ROW_HEIGHT}
      rowProps={{ records, onPick }}
      defaultHeight={GRID_HEIGHT}
      style={{ height: GRID_HEIGHT }}
    />
  );
}
