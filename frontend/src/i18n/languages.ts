// The page's languages, in order; the first is the default.
export const LANGUAGES = [
  { code: "en", name: "English", draft: false },
  { code: "es", name: "Español", draft: true },
  { code: "pt-BR", name: "Português (Brasil)", draft: true },
  { code: "ru", name: "Русский", draft: true },
  { code: "zh-CN", name: "简体中文", draft: true },
] as const;

export type LanguageCode = (typeof LANGUAGES)[number]["code"];
export const STORAGE_KEY = "solvenby.language";

function base(code: string): string {
  return (code.split("-")[0] ?? "").toLowerCase();
}

export function isLanguage(code: string | null | undefined): code is LanguageCode {
  return LANGUAGES.some((l) => l.code === code);
}

// The stored choice when it names a language of the table; else the first
// preferred language that is in the table, or whose base language matches a
// table language's base; else English.
export function chooseLanguage(stored: string | null, preferred: readonly string[]): LanguageCode {
  if (isLanguage(stored)) return stored;
  for (const p of preferred) {
    const exact = LANGUAGES.find((l) => l.code.toLowerCase() === p.toLowerCase());
    if (exact) return exact.code;
    const sameBase = LANGUAGES.find((l) => base(l.code) === base(p));
    if (sameBase) return sameBase.code;
  }
  return "en";
}
