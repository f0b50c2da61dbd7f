import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";

import { useServices } from "../../services/ServicesContext";
import { Section } from "../form/FormKit";
import "../settingsPages.css";
import type { LicenceGroup } from "./licenceList";

const LINKS: Array<[string, string]> = [
  ["website", "https://ombrel.brightfen.cn"],
  ["source", "https://github.com/brightfen/ombrel"],
  ["sdk", "https://github.com/brightfen/ombrel-plugin-sdk"],
  ["template", "https://github.com/brightfen/ombrel-plugin-template"],
];

// The fonts and graphics the interface ships, with the licence file the build copies beside them.
const ASSET_LICENCES: Array<[string, string]> = [
  ["Inter, Noto Sans SC", "/fonts/OFL-ui.txt"],
  ["JetBrains Mono", "/fonts/LICENSE-jetbrains-mono.txt"],
  ["Twemoji", "/emoji/LICENSE-TWEMOJI.md"],
  ["Emojibase", "/emoji/LICENSE-EMOJIBASE.txt"],
];

type Loaded<T> = { state: "idle" | "loading" } | { state: "failed" } | { state: "ready"; value: T };

// Texts are fetched the first time their section is opened.
function useFetchedOnOpen<T>(url: string, read: (r: Response) => Promise<T>) {
  const [loaded, setLoaded] = useState<Loaded<T>>({ state: "idle" });
  const open = () => {
    if (loaded.state !== "idle" && loaded.state !== "failed") return;
    setLoaded({ state: "loading" });
    fetch(url)
      .then((r) => (r.ok ? read(r) : Promise.reject(new Error(String(r.status)))))
      .then(
        (value) => setLoaded({ state: "ready", value }),
        () => setLoaded({ state: "failed" }),
      );
  };
  return { loaded, open };
}

function LicenceText({ title, url }: { title: string; url: string }) {
  const { t } = useTranslation();
  const { loaded, open } = useFetchedOnOpen(url, (r) => r.text());
  return (
    <details className="licence-text" onToggle={(e) => e.currentTarget.open && open()}>
      <summary>{title}</summary>
      {loaded.state === "failed" ? <p className="settings-error">{t("form.about.unreadable")}</p> : loaded.state === "ready" ? <pre>{loaded.value}</pre> : <p className="settings-empty">{t("settings.loading")}</p>}
    </details>
  );
}

function ComponentList() {
  const { t } = useTranslation();
  const { loaded, open } = useFetchedOnOpen<LicenceGroup[]>("/licences.json", (r) => r.json());
  useEffect(open, []);
  if (loaded.state === "failed") return <p className="settings-error">{t("form.about.unreadable")}</p>;
  if (loaded.state !== "ready") return <p className="settings-empty">{t("settings.loading")}</p>;
  return (
    <div className="licence-groups">
      {loaded.value.map((group) => (
        <details key={group.licence} className="licence-group" data-licence={group.licence}>
          <summary>
            {group.licence} · {t("form.about.count", { count: group.components.length })}
          </summary>
          <ul>
            {group.components.map((c) => (
              <li key={c.name}>
                {c.name}
                {c.version ? ` ${c.version}` : ""}
              </li>
            ))}
          </ul>
          {group.text ? <pre>{group.text}</pre> : <p className="settings-error">{t("form.about.unreadable")}</p>}
        </details>
      ))}
    </div>
  );
}

export default function AboutPage() {
  const { t } = useTranslation();
  const { core } = useServices();
  const [version, setVersion] = useState("");
  const [componentsOpen, setComponentsOpen] = useState(false);
  useEffect(() => {
    core.invoke<string>("plugin:app|version").then(
      (v) => setVersion(String(v ?? "")),
      () => {},
    );
  }, [core]);
  return (
    <div className="settings-page about-page">
      <Section title="Ombrel">
        <div className="settings-row about-head">
          <img src="/icon.png" alt="" width={64} height={64} />
          <div className="settings-item-text">
            <strong>Ombrel</strong>
            <span className="about-version">{version ? t("form.about.version", { version }) : ""}</span>
          </div>
        </div>
      </Section>
      <Section title={t("form.about.links")}>
        <div className="settings-row">
          {LINKS.map(([id, url]) => (
            <button key={id} type="button" data-link={id} title={url} onClick={() => core.call("open_web_url", { url }).catch(() => {})}>
              {t(`form.about.${id}`)}
            </button>
          ))}
        </div>
      </Section>
      <Section title={t("form.about.licences")}>
        <h4>{t("form.about.assets")}</h4>
        {ASSET_LICENCES.map(([title, url]) => (
          <LicenceText key={url} title={title} url={url} />
        ))}
        <details className="licence-components" onToggle={(e) => e.currentTarget.open && setComponentsOpen(true)}>
          <summary>{t("form.about.components")}</summary>
          {componentsOpen && <ComponentList />}
        </details>
      </Section>
    </div>
  );
}
