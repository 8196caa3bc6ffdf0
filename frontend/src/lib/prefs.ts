// The display preferences applied to the document.
import type { Preferences } from "../contract/types";

export interface DocumentRoot {
  style: { fontSize: string };
  setAttribute(name: string, value: string): void;
  removeAttribute(name: string): void;
}

const FONT_SIZE: Record<Preferences["text_size"], string> = { normal: "18px", large: "21px", larger: "24px" };

export function applyPreferences(root: DocumentRoot, prefs: Pick<Preferences, "text_size" | "high_contrast" | "theme">): void {
  root.style.fontSize = FONT_SIZE[prefs.text_size] ?? FONT_SIZE.normal;
  if (prefs.high_contrast) root.setAttribute("data-contrast", "high");
  else root.removeAttribute("data-contrast");
  if (prefs.theme === "light" || prefs.theme === "dark") root.setAttribute("data-theme", prefs.theme);
  else root.removeAttribute("data-theme");
}

// The theme the sidebar's button switches to: dark when light colours show.
export function toggledTheme(theme: Preferences["theme"], systemDark: boolean): "light" | "dark" {
  const showsLight = theme === "light" || (theme === "system" && !systemDark);
  return showsLight ? "dark" : "light";
}

// Saves the preferences record, one save at a time. A change shows at once;
// while a save runs, later changes wait and only the newest is sent when it
// ends (each save carries the whole record). When the last save fails, the
// record last saved is shown again and the failure reported; a failure that
// a newer change already replaced is not, since that change is saved next.
export class PreferenceSaver<T> {
  private saved: T | null = null;
  private running = false;
  private waiting: { record: T; report: (error: unknown) => void } | null = null;

  constructor(
    private readonly save: (record: T) => Promise<unknown>,
    private readonly show: (record: T) => void,
  ) {}

  // A record read from the program (the status): what counts as saved.
  known(record: T): void {
    if (!this.running && !this.waiting) this.saved = record;
  }

  // Shows `record` and saves it; `report` hears the failure of that save
  // (null on success).
  change(record: T, report: (error: unknown) => void): void {
    this.show(record);
    this.waiting = { record, report };
    if (!this.running) this.next();
  }

  private next(): void {
    const job = this.waiting;
    if (!job) return;
    this.waiting = null;
    this.running = true;
    this.save(job.record).then(
      () => {
        this.saved = job.record;
        this.running = false;
        if (this.waiting) this.next();
        else job.report(null);
      },
      (error) => {
        this.running = false;
        if (this.waiting) {
          this.next();
          return;
        }
        if (this.saved !== null) this.show(this.saved);
        job.report(error);
      },
    );
  }
}
