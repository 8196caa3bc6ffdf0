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
