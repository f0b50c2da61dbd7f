import { useCallback, useEffect, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";

import { describeError } from "../i18n";
import { useServices } from "../services/ServicesContext";
import { useSettingsStore } from "../stores/settingsStore";
import { CastPlayer, TextRecording } from "./RecordingPlayer";
import { deleteRecording, exportRecording, listFolder, loadRecording, prepareFolder, renameRecording, type Loaded } from "./recordingFiles";
import { recordingTime, shownRecordings, SORTS, type KindFilter, type Recording, type SortOrder } from "./recordingList";
import "./recordings.css";

const KINDS: KindFilter[] = ["all", "cast", "log"];

function sizeText(size?: number): string {
  if (size === undefined) return "";
  if (size < 1024) return `${size} B`;
  if (size < 1024 * 1024) return `${(size / 1024).toFixed(1)} KB`;
  return `${(size / 1024 / 1024).toFixed(1)} MB`;
}

export function RecordingsView() {
  const { t, i18n } = useTranslation();
  const { core } = useServices();
  const template = useSettingsStore((s) => s.settings.recording.pathTemplate);
  const [folder, setFolder] = useState<string | null | undefined>(undefined);
  const [recordings, setRecordings] = useState<Recording[]>([]);
  const [listError, setListError] = useState<string | null>(null);
  const [kind, setKind] = useState<KindFilter>("all");
  const [search, setSearch] = useState("");
  const [sort, setSort] = useState<SortOrder>("newest");
  const [loaded, setLoaded] = useState<Loaded | null>(null);
  const [loading, setLoading] = useState(false);
  const [loadError, setLoadError] = useState<string | null>(null);

  const reload = useCallback(async (at: string | null | undefined) => {
    if (!at) return;
    const listing = await listFolder(core.invoke, at);
    setRecordings(listing.recordings);
    setListError(listing.error);
  }, [core]);

  // Each showing of the view mounts it anew, so the folder is prepared and listed again.
  useEffect(() => {
    let current = true;
    void prepareFolder(core.invoke, template).then((at) => {
      if (!current) return;
      setFolder(at);
      void reload(at);
    });
    return () => {
      current = false;
    };
  }, [core, template, reload]);

  const open = async (path: string) => {
    setLoading(true);
    setLoadError(null);
    try {
      setLoaded(await loadRecording(core.invoke, path));
    } catch (error) {
      setLoaded(null);
      setLoadError(t("recordings.loadFailed", { message: describeError(error) }));
    } finally {
      setLoading(false);
    }
  };

  const importFile = async () => {
    const path = await core.invoke<string | null>("pick_local_file", { extensions: ["cast", "log", "txt"] }).catch(() => null);
    if (path) await open(path);
  };

  const rename = async (recording: Recording) => {
    const newPath = await renameRecording(core.invoke, recording);
    if (!newPath) return;
    if (loaded?.path === recording.path) setLoaded({ ...loaded, path: newPath });
    await reload(folder);
  };

  const remove = async (recording: Recording) => {
    if (!(await deleteRecording(core.invoke, recording))) return;
    if (loaded?.path === recording.path) setLoaded(null);
    await reload(folder);
  };

  const shown = useMemo(() => shownRecordings(recordings, { kind, search, sort, folder: folder ?? "" }), [recordings, kind, search, sort, folder]);

  return (
    <div className="recordings-view">
      <aside className="recordings-list-pane">
        <div className="recordings-toolbar">
          <h2>{t("recordings.title")}</h2>
          <button type="button" data-action="refresh" onClick={() => void reload(folder)}>
            {t("recordings.refresh")}
          </button>
          <button type="button" data-action="import" title={t("recordings.importHint")} onClick={() => void importFile()}>
            {t("recordings.import")}
          </button>
        </div>
        <div className="recordings-filters">
          <input name="recordingSearch" type="search" placeholder={t("recordings.search")} value={search} onChange={(e) => setSearch(e.currentTarget.value)} />
          <select name="recordingKind" value={kind} onChange={(e) => setKind(e.currentTarget.value as KindFilter)}>
            {KINDS.map((k) => (
              <option key={k} value={k}>
                {t(`recordings.kind.${k}`)}
              </option>
            ))}
          </select>
          <select name="recordingSort" value={sort} onChange={(e) => setSort(e.currentTarget.value as SortOrder)}>
            {SORTS.map((s) => (
              <option key={s} value={s}>
                {t(`recordings.sort.${s}`)}
              </option>
            ))}
          </select>
        </div>
        {folder && <small className="recordings-folder">{folder}</small>}
        <small className="recordings-summary">{t("recordings.summary", { shown: shown.length, total: recordings.length })}</small>
        {folder === null && <p className="recordings-note">{t("recordings.noHome")}</p>}
        {listError && <p className="recordings-error">{listError}</p>}
        {folder && !listError && recordings.length === 0 && <p className="recordings-note">{t("recordings.empty")}</p>}
        <ul className="recordings-list">
          {shown.map((r) => (
            <li key={r.path} data-recording-path={r.path} className={loaded?.path === r.path ? "open" : undefined}>
              <button type="button" className="recording-open" onClick={() => void open(r.path)}>
                <span className="recording-name">{r.name}</span>
                <small>
                  {r.kind === "cast" ? "cast" : "log"} · {sizeText(r.size)}
                  {r.modified ? ` · ${recordingTime(r.modified, i18n.language)}` : ""}
                </small>
              </button>
              <button type="button" data-action="export" title={t("recordings.export")} onClick={() => void exportRecording(core.invoke, r)}>
                ⤓
              </button>
              <button type="button" data-action="rename" title={t("recordings.rename")} onClick={() => void rename(r)}>
                ✎
              </button>
              <button type="button" data-action="delete" title={t("recordings.delete")} onClick={() => void remove(r)}>
                ✕
              </button>
            </li>
          ))}
        </ul>
      </aside>
      <section className="recordings-stage" data-open-path={loaded?.path ?? ""}>
        {loading && <p className="recordings-note">{t("settings.loading")}</p>}
        {loadError && <p className="recordings-error">{loadError}</p>}
        {!loading && !loadError && !loaded && <p className="recordings-note">{t("recordings.nothingOpen")}</p>}
        {loaded && "cast" in loaded && <CastPlayer cast={loaded.cast} />}
        {loaded && "text" in loaded && <TextRecording text={loaded.text} />}
      </section>
    </div>
  );
}
