// A row of tabs in the tabs pattern: one stop for Tab (the chosen tab),
// the arrow keys move to the next tab or the one before, round at the
// ends, Home and End to the first and the last; the tab reached is chosen
// and takes the focus.
import { useRef } from "react";
import { tabKeyMove } from "../lib/screens";

export function Tabs<T extends string>({
  tabs,
  current,
  choose,
  label,
  className,
  idOf,
  panel,
  dataName,
  textOf,
}: {
  tabs: readonly T[];
  current: T;
  choose(tab: T): void;
  label: string;
  className: string;
  // The element id of a tab, for the panel's aria-labelledby.
  idOf?(tab: T): string;
  // The id of the panel the tabs control.
  panel?: string;
  // A data attribute naming each tab ("data-<dataName>").
  dataName?: string;
  textOf(tab: T): string;
}) {
  const row = useRef<HTMLDivElement>(null);
  // The tab stop: the chosen tab, or the first while none of them is.
  const stop = tabs.includes(current) ? current : tabs[0];
  return (
    <div
      ref={row}
      role="tablist"
      aria-label={label}
      className={className}
      onKeyDown={(e) => {
        const next = tabKeyMove(tabs, current, e.key);
        if (next === null) return;
        e.preventDefault();
        choose(next);
        row.current?.querySelectorAll<HTMLButtonElement>("[role=tab]")[tabs.indexOf(next)]?.focus();
      }}
    >
      {tabs.map((tab) => (
        <button
          key={tab}
          id={idOf?.(tab)}
          type="button"
          role="tab"
          {...(dataName ? { [`data-${dataName}`]: tab } : {})}
          aria-selected={tab === current}
          // The one panel shows the chosen tab's content, so only that tab
          // controls it: a screen reader calls a tab selected whose panel
          // holds the focus, and a panel shared by every tab made them all so.
          aria-controls={tab === current ? panel : undefined}
          tabIndex={tab === stop ? 0 : -1}
          onClick={() => choose(tab)}
        >
          {textOf(tab)}
        </button>
      ))}
    </div>
  );
}
