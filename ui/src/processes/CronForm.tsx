// The add and edit form of a user cron job; a form that would not make exactly one valid
// crontab line is refused here, before anything is saved.
import { useState } from "react";
import { useTranslation } from "react-i18next";

import { cronFormError, type CronForm as Form } from "./crontabEdits";

const ERROR_TEXT = { schedule: "procView.cron.invalidSchedule", command: "procView.cron.commandRequired", commandLineBreak: "procView.cron.commandLineBreak" } as const;

interface Props {
  title: string;
  initial: Form;
  onSubmit(form: Form): Promise<boolean>;
  onClose(): void;
}

export function CronForm({ title, initial, onSubmit, onClose }: Props) {
  const { t } = useTranslation();
  const [form, setForm] = useState(initial);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const submit = async () => {
    const problem = cronFormError(form);
    if (problem) {
      setError(t(ERROR_TEXT[problem]));
      return;
    }
    setError(null);
    setBusy(true);
    const saved = await onSubmit(form);
    setBusy(false);
    if (saved) onClose();
  };
  return (
    <form
      className="cron-form"
      aria-label={title}
      onSubmit={(e) => {
        e.preventDefault();
        void submit();
      }}
    >
      <h3>{title}</h3>
      <label>
        {t("procView.cron.schedule")}
        <input name="schedule" value={form.schedule} placeholder="*/5 * * * *" onChange={(e) => setForm({ ...form, schedule: e.target.value })} />
      </label>
      <label>
        {t("procView.cron.command")}
        <textarea name="command" rows={2} value={form.command} onChange={(e) => setForm({ ...form, command: e.target.value })} />
      </label>
      {error && (
        <p className="cron-form-error" role="alert">
          {error}
        </p>
      )}
      <div className="cron-form-buttons">
        <button type="button" onClick={onClose}>
          {t("procView.cancel")}
        </button>
        <button type="submit" className="primary" data-action="save-cron" disabled={busy}>
          {t("procView.cron.save")}
        </button>
      </div>
    </form>
  );
}
