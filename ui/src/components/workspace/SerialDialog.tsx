import { useCallback, useEffect, useState } from "react";

import { t } from "../../i18n";
import { useServices } from "../../services/ServicesContext";
import { useModalStore } from "../../stores/modalStore";
import { useViewStore } from "../../stores/viewStore";
import { BAUD_RATES, choosePort, CUSTOM, initialSerialForm, serialConnectSettings, serialPortLabel, type SerialPortDescriptor } from "../../workspace/serialForm";
import { openSerialTab } from "../../workspace/tabs";

type Listing = { state: "loading" } | { state: "failed" } | { state: "ready"; ports: SerialPortDescriptor[] };

function SerialForm({ onDone }: { onDone(): void }) {
  const { core } = useServices();
  const [form, setForm] = useState(initialSerialForm);
  const [listing, setListing] = useState<Listing>({ state: "loading" });
  const patch = (p: Partial<typeof form>) => setForm((f) => ({ ...f, ...p }));
  const refresh = useCallback(() => {
    core.call("serial_list").then(
      (reply) => {
        const ports = Array.isArray(reply) ? reply.filter((p) => typeof p?.portName === "string") : [];
        setListing({ state: "ready", ports });
        setForm((f) => ({ ...f, port: choosePort(f.port, ports) }));
      },
      () => setListing({ state: "failed" }),
    );
  }, [core]);
  useEffect(refresh, [refresh]);
  const settings = serialConnectSettings(form);
  const ports = listing.state === "ready" ? listing.ports : [];
  return (
    <div className="serial-form" data-captures-shortcuts>
      <label>
        <span>{t("ws.serialDialog.port")}</span>
        <select className="serial-port" value={form.port} onChange={(e) => patch({ port: e.target.value })}>
          {form.port === "" && <option value="" />}
          {ports.map((p) => (
            <option key={p.portName} value={p.portName}>
              {serialPortLabel(p)}
            </option>
          ))}
          <option value={CUSTOM}>{t("ws.serialDialog.custom")}</option>
        </select>
        <button type="button" className="serial-refresh" title={t("ws.serialDialog.refresh")} aria-label={t("ws.serialDialog.refresh")} onClick={refresh}>
          ⟳
        </button>
      </label>
      {listing.state === "failed" && <p className="form-error serial-list-failed">{t("ws.serialDialog.failed")}</p>}
      {listing.state === "ready" && ports.length === 0 && <p className="form-note">{t("ws.serialDialog.none")}</p>}
      {form.port === CUSTOM && (
        <input className="serial-path" placeholder={t("ws.serialDialog.pathPlaceholder")} value={form.customPath} onChange={(e) => patch({ customPath: e.target.value })} />
      )}
      <label>
        <span>{t("ws.serialDialog.baud")}</span>
        <select className="serial-baud" value={form.baud} onChange={(e) => patch({ baud: e.target.value })}>
          {BAUD_RATES.map((b) => (
            <option key={b} value={String(b)}>
              {b}
            </option>
          ))}
          <option value={CUSTOM}>{t("ws.serialDialog.customBaud")}</option>
        </select>
      </label>
      {form.baud === CUSTOM && <input className="serial-custom-baud" type="number" min={1} value={form.customBaud} onChange={(e) => patch({ customBaud: e.target.value })} />}
      <label>
        <span>{t("ws.serialDialog.dataBits")}</span>
        <select value={form.dataBits} onChange={(e) => patch({ dataBits: Number(e.target.value) })}>
          {[5, 6, 7, 8].map((n) => (
            <option key={n} value={n}>
              {n}
            </option>
          ))}
        </select>
      </label>
      <label>
        <span>{t("ws.serialDialog.parity")}</span>
        <select value={form.parity} onChange={(e) => patch({ parity: e.target.value as typeof form.parity })}>
          <option value="none">{t("ws.serialDialog.parityNone")}</option>
          <option value="odd">{t("ws.serialDialog.parityOdd")}</option>
          <option value="even">{t("ws.serialDialog.parityEven")}</option>
        </select>
      </label>
      <label>
        <span>{t("ws.serialDialog.stopBits")}</span>
        <select value={form.stopBits} onChange={(e) => patch({ stopBits: Number(e.target.value) })}>
          <option value={1}>1</option>
          <option value={2}>2</option>
        </select>
      </label>
      <label>
        <span>{t("ws.serialDialog.flow")}</span>
        <select value={form.flowControl} onChange={(e) => patch({ flowControl: e.target.value as typeof form.flowControl })}>
          <option value="none">{t("ws.serialDialog.flowNone")}</option>
          <option value="software">{t("ws.serialDialog.flowSoftware")}</option>
          <option value="hardware">{t("ws.serialDialog.flowHardware")}</option>
        </select>
      </label>
      <div className="modal-buttons">
        <button type="button" onClick={onDone}>
          {t("ws.serialDialog.cancel")}
        </button>
        <button
          type="button"
          className="primary serial-connect"
          disabled={!settings}
          onClick={() => {
            if (!settings) return;
            onDone();
            openSerialTab(settings);
            useViewStore.getState().show("terminals");
          }}
        >
          {t("ws.serialDialog.connect")}
        </button>
      </div>
    </div>
  );
}

export function openSerialDialog(): void {
  let id = -1;
  void useModalStore.getState().open({
    title: t("ws.serialDialog.title"),
    body: <SerialForm onDone={() => useModalStore.getState().close(id, null)} />,
    buttons: [],
  });
  id = useModalStore.getState().modals.at(-1)!.id;
}
