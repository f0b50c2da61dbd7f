import { useEffect, useMemo, useState, type ComponentType } from "react";
import { useTranslation } from "react-i18next";

import { useContributionStore } from "../plugins/contributions";
import { withPluginSections } from "../plugins/settingsSections";
import { useViewStore } from "../stores/viewStore";
import { railFocus } from "../workspace/railKeys";
import { builtinSettingsPages } from "./pageRegistry";
import { PageModules, pageToShow, type SettingsPage } from "./pages";
import "./settings.css";

type Body = { state: "loading" } | { state: "failed" } | { state: "ready"; Page: ComponentType };

export function SettingsView({ pages: given }: { pages?: SettingsPage[] }) {
  const { t, i18n } = useTranslation();
  // The labels are texts of the interface language, so a new language makes the list anew.
  const sections = useContributionStore((s) => s.settingsSections);
  const pages = useMemo(() => given ?? withPluginSections(builtinSettingsPages(), sections), [given, i18n.language, sections]);
  const [modules] = useState(() => new PageModules());
  const [selected, setSelected] = useState(() => pageToShow(useViewStore.getState().takeSettingsPage(), pages));
  const [body, setBody] = useState<Body>({ state: "loading" });

  // A page asked for while the view is open switches to it.
  const requested = useViewStore((s) => s.settingsPage);
  useEffect(() => {
    if (requested === null) return;
    setSelected(pageToShow(useViewStore.getState().takeSettingsPage(), pages));
  }, [requested, pages]);

  useEffect(() => {
    const page = pages.find((p) => p.id === selected);
    if (!page) return;
    let current = true;
    setBody({ state: "loading" });
    modules.load(page).then(
      (module) => current && setBody({ state: "ready", Page: module.default }),
      () => current && setBody({ state: "failed" }),
    );
    return () => {
      current = false;
    };
  }, [selected, pages, modules]);

  return (
    <div className="settings-view">
      <nav
        className="settings-pages"
        role="tablist"
        aria-orientation="vertical"
        onKeyDown={(e) => {
          const index = pages.findIndex((p) => p.id === selected);
          const next = railFocus(index, e.key, pages.length);
          if (next === null) return;
          e.preventDefault();
          setSelected(pages[next].id);
          e.currentTarget.querySelectorAll<HTMLElement>("[role=tab]")[next]?.focus();
        }}
      >
        {pages.map((page) => (
          <button
            key={page.id}
            type="button"
            role="tab"
            tabIndex={page.id === selected ? 0 : -1}
            aria-selected={page.id === selected}
            className={`settings-page-entry${page.id === selected ? " active" : ""}`}
            data-settings-page={page.id}
            onMouseEnter={() => modules.preload(page)}
            onFocus={() => modules.preload(page)}
            onClick={() => setSelected(page.id)}
          >
            {page.label}
          </button>
        ))}
      </nav>
      <section className="settings-body" role="tabpanel">
        {body.state === "ready" ? <body.Page /> : <div className="settings-loading">{t(body.state === "loading" ? "settings.loading" : "settings.loadFailed")}</div>}
      </section>
    </div>
  );
}
