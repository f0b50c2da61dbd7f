// "进程与服务": the processes, services and cron jobs of one saved host at a time.
import { useEffect, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { useStore } from "zustand";

import { openMenuAt, type MenuItem } from "../components/workspace/PopupMenu";
import { describeError } from "../i18n";
import { useServices } from "../services/ServicesContext";
import { useHostStore } from "../stores/hostStore";
import { useConnectionStore } from "../stores/liveStores";
import { useModalStore } from "../stores/modalStore";
import { useSettingsStore } from "../stores/settingsStore";
import { useToastStore } from "../stores/toastStore";
import { CronForm } from "./CronForm";
import { addedLines, editedLines, toggledLines, type CronForm as Form } from "./crontabEdits";
import { DetailPanel } from "./DetailPanel";
import { saveCrontab, type ActionDeps } from "./hostActions";
import { fileSessionOf, hostName, hostOptionLabel, type FileSession } from "./hostSelection";
import { ListTable } from "./ListTable";
import { shownCron, shownProcesses, shownServices } from "./listOrder";
import { ProcessServicesController, type ProbeState } from "./processServicesController";
import { isEditableCron, TABS, type CronEntry } from "./records";
import { cronMenu, processMenu, serviceMenu, type MenuContext } from "./rowMenus";
import { probeSentence } from "./serviceWords";
import { cronColumns, processColumns, serviceColumns } from "./tabColumns";
import "./processServices.css";

type FormState = { mode: "add" } | { mode: "edit"; entry: CronEntry & { lineIndex: number } } | null;

function useFileSessions(): Record<string, FileSession> {
  const snapshots = useConnectionStore((s) => s.byId);
  return useMemo(() => Object.fromEntries(Object.entries(snapshots).map(([id, snapshot]) => [id, fileSessionOf(snapshot)])), [snapshots]);
}

export function ProcessServicesView() {
  const { t } = useTranslation();
  const services = useServices();
  const hosts = useHostStore((s) => s.hosts);
  const sessions = useFileSessions();
  const polling = useSettingsStore((s) => s.settings.processServicesPolling);
  const [controller] = useState(() => new ProcessServicesController({ invoke: services.core.invoke, describe: describeError }));
  const state = useStore(controller.store);
  const [form, setForm] = useState<FormState>(null);

  useEffect(() => () => controller.dispose(), [controller]);
  useEffect(() => controller.sync(hosts, sessions), [controller, hosts, sessions]);
  useEffect(() => controller.setPolling(polling), [controller, polling]);
  useEffect(() => setForm(null), [state.hostId, state.tab]);

  if (hosts.length === 0) {
    return (
      <div className="process-services-view">
        <p className="proc-no-hosts">{t("procView.noHosts")}</p>
      </div>
    );
  }

  const host = hosts.find((h) => h.id === state.hostId) ?? null;
  const target = { sessionId: state.sessionId, host: host ? hostName(host) : "" };
  const actionable = state.session.status === "online" && state.sessionId !== "";
  const deps: ActionDeps = {
    invoke: services.core.invoke,
    t,
    describe: describeError,
    confirm: ({ title, body, danger }) =>
      useModalStore
        .getState()
        .open({ title, body, buttons: [{ label: t("procView.cancel"), value: "cancel" }, { label: t("procView.ok"), value: "ok", primary: !danger, danger }] })
        .then((answer) => answer === "ok"),
    notice: useToastStore.getState(),
    reload: controller.refresh,
  };
  const rawLines = state.cron?.userRawLines ?? [];
  const saveLines = (lines: string[]) => saveCrontab(deps, target, lines);
  const toggleCron = (entry: CronEntry) => isEditableCron(entry) && actionable && void saveLines(toggledLines(rawLines, entry));

  const menus: MenuContext = {
    deps,
    target,
    actionable,
    cronAvailable: state.cron?.probe.available === true,
    rawLines,
    saveLines,
    toggleCron,
    editCron: (entry) => setForm({ mode: "edit", entry }),
    copy: (text) => void services.core.call("write_clipboard_text", { text }).catch(() => {}),
  };
  const openMenu =
    <T,>(items: (context: MenuContext, row: T) => MenuItem[]) =>
    (row: T, anchor: HTMLElement | MouseEvent) =>
      openMenuAt(anchor, items(menus, row), t("procView.menu"));
  const submitForm = (values: Form) => {
    if (!form) return Promise.resolve(false);
    return saveLines(form.mode === "add" ? addedLines(rawLines, values) : editedLines(rawLines, form.entry, values));
  };

  const tableProps = {
    sort: state.sort[state.tab],
    onSort: (key: string) => controller.sortBy(key),
    selected: state.selection,
    onSelect: controller.select,
    menuLabel: t("procView.menu"),
    empty: state.errors[state.tab] ?? (state.loading[state.tab] ? t("procView.loading") : t("procView.empty")),
  };
  const body = () => {
    if (state.tab === "processes") {
      const rows = shownProcesses(state.processes, state.search, state.sort.processes);
      return <ListTable {...tableProps} columns={processColumns(t)} rows={rows} rowKey={(p) => String(p.pid)} onMenu={openMenu(processMenu)} />;
    }
    if (state.tab === "services") {
      const rows = shownServices(state.services, state.search, state.runningOnly, state.sort.services);
      return <ListTable {...tableProps} columns={serviceColumns(t)} rows={rows} rowKey={(s) => s.name} onMenu={openMenu(serviceMenu)} />;
    }
    if (state.cron && !state.cron.probe.available) return <p className="cron-unavailable">{t("procView.cron.unavailable")}</p>;
    const rows = shownCron(state.cron?.entries ?? [], state.search, state.sort.cron);
    return <ListTable {...tableProps} columns={cronColumns(t, toggleCron, (c) => isEditableCron(c) && actionable)} rows={rows} rowKey={(c) => c.id} onMenu={openMenu(cronMenu)} />;
  };

  return (
    <div className="process-services-view">
      <header className="proc-header">
        <label className="proc-host">
          {t("procView.hostLabel")}
          <select
            name="host"
            value={state.hostId ?? ""}
            onChange={(e) => {
              const chosen = hosts.find((h) => h.id === e.target.value);
              if (chosen) controller.choose(chosen, sessions[chosen.id]);
            }}
          >
            {hosts.map((h) => (
              <option key={h.id} value={h.id}>
                {hostOptionLabel(h, sessions[h.id], t)}
              </option>
            ))}
          </select>
        </label>
        {host && state.session.status === "offline" && (
          <button type="button" data-action="connect" onClick={() => controller.choose(host, sessions[host.id])}>
            {t("procView.connect")}
          </button>
        )}
        <button type="button" data-action="refresh" disabled={!state.sessionId} onClick={controller.refresh}>
          {t("procView.refresh")}
        </button>
        <StatusLine hostText={target.host} probe={state.probe} />
      </header>
      <nav className="proc-tabs" role="tablist">
        {TABS.map((tab) => (
          <button key={tab} type="button" role="tab" data-tab={tab} aria-selected={state.tab === tab} onClick={() => controller.setTab(tab)}>
            {t(`procView.tab.${tab}`)}
          </button>
        ))}
      </nav>
      <div className="proc-toolbar">
        <input type="search" className="proc-search" placeholder={t("procView.search")} aria-label={t("procView.search")} value={state.search} onChange={(e) => controller.setSearch(e.target.value)} />
        {state.tab === "services" && (
          <label className="proc-running-only">
            <input type="checkbox" checked={state.runningOnly} onChange={(e) => controller.setRunningOnly(e.target.checked)} />
            {t("procView.runningOnly")}
          </label>
        )}
        {state.tab === "cron" && state.cron?.probe.available && (
          <button type="button" data-action="add-cron" disabled={!actionable} onClick={() => setForm({ mode: "add" })}>
            {t("procView.cron.add")}
          </button>
        )}
      </div>
      {form && (
        <CronForm
          key={form.mode === "edit" ? form.entry.id : "add"}
          title={t(form.mode === "add" ? "procView.cron.add" : "procView.cron.edit")}
          initial={form.mode === "edit" ? { schedule: form.entry.schedule, command: form.entry.command } : { schedule: "", command: "" }}
          onSubmit={submitForm}
          onClose={() => setForm(null)}
        />
      )}
      <div className="proc-body">
        {body()}
        <DetailPanel state={state} onClose={() => controller.select(null)} />
      </div>
    </div>
  );
}

function StatusLine({ hostText, probe }: { hostText: string; probe: ProbeState }) {
  const { t } = useTranslation();
  const probeText =
    probe.status === "pending"
      ? t("procView.status.pending")
      : probe.status === "error"
        ? t("procView.status.failed", { error: probe.error })
        : probe.status === "ok" && probe.info
          ? probeSentence(probe.info.probe, t)
          : t("procView.status.idle");
  const backend = probe.info ? (probe.info.backend === "systemd" ? "systemd" : "SysV") : "—";
  return (
    <p className="proc-status" data-probe={probe.status}>
      <span>{hostText}</span>
      <span>{t("procView.status.manager", { backend })}</span>
      <span className="proc-probe">{probeText}</span>
    </p>
  );
}
