// The small controls every form page of the settings is made of: each edits one value and
// hands the new one back; the page decides which key it goes to.
import type { ReactNode } from "react";

export function Section({ title, children, className }: { title: ReactNode; children: ReactNode; className?: string }) {
  return (
    <section className={`settings-section${className ? ` ${className}` : ""}`}>
      <h3>{title}</h3>
      {children}
    </section>
  );
}

export function ToggleRow(props: { name: string; label: ReactNode; checked: boolean; disabled?: boolean; onChange(checked: boolean): void }) {
  return (
    <label className={`settings-row settings-toggle${props.disabled ? " disabled" : ""}`}>
      <input type="checkbox" name={props.name} checked={props.checked} disabled={props.disabled} onChange={(e) => props.onChange(e.currentTarget.checked)} />
      <span>{props.label}</span>
    </label>
  );
}

export interface RangeProps {
  name: string;
  label: ReactNode;
  value: number;
  min: number;
  max: number;
  step: number;
  disabled?: boolean;
  onChange(value: number): void;
}

export function RangeRow(props: RangeProps) {
  return (
    <label className={`settings-row settings-range${props.disabled ? " disabled" : ""}`}>
      <span className="settings-range-label">{props.label}</span>
      <input
        type="range"
        name={props.name}
        min={props.min}
        max={props.max}
        step={props.step}
        value={props.value}
        disabled={props.disabled}
        onChange={(e) => props.onChange(Number(e.currentTarget.value))}
      />
    </label>
  );
}

export interface Choice<T extends string> {
  value: T;
  label: ReactNode;
}

export function SelectRow<T extends string>(props: { name: string; label: ReactNode; value: T; choices: Array<Choice<T>>; disabled?: boolean; onChange(value: T): void }) {
  return (
    <label className="settings-row settings-select">
      <span>{props.label}</span>
      <select name={props.name} value={props.value} disabled={props.disabled} onChange={(e) => props.onChange(e.currentTarget.value as T)}>
        {props.choices.map((c) => (
          <option key={c.value} value={c.value}>
            {c.label}
          </option>
        ))}
      </select>
    </label>
  );
}

// A row of mutually exclusive buttons (radio semantics), for short fixed choices.
export function ChoiceRow<T extends string>(props: { name: string; label: ReactNode; value: T; choices: Array<Choice<T>>; disabled?: boolean; onChange(value: T): void }) {
  return (
    <div className="settings-row settings-choices" role="radiogroup" aria-label={typeof props.label === "string" ? props.label : props.name}>
      <span>{props.label}</span>
      {props.choices.map((c) => (
        <button
          key={c.value}
          type="button"
          role="radio"
          name={props.name}
          data-value={c.value}
          aria-checked={props.value === c.value}
          className={props.value === c.value ? "active" : undefined}
          disabled={props.disabled}
          onClick={() => props.onChange(c.value)}
        >
          {c.label}
        </button>
      ))}
    </div>
  );
}
