// The language provider: picks the language once at start (stored choice,
// then the web view's preferred languages), keeps the page's `lang`, and
// gives the screens their texts.
import { createContext, Fragment, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from "react";
import { fillText, isPlural, pluralCount, pluralText, splitPlaceholders, type Values } from "./format";
import { FLAT } from "./known";
import { client } from "../lib/transport";
import { chooseLanguage, LANGUAGES, STORAGE_KEY, type LanguageCode } from "./languages";

export interface Texts {
  code: LanguageCode;
  setCode(code: LanguageCode): void;
  // The text of `key` with its values; a plural entry takes values[1] as the count.
  t(key: string, values?: Values): string;
  // The text of `key` with page-made elements in its placeholders.
  el(key: string, parts: Record<string, ReactNode>): ReactNode;
}

const Context = createContext<Texts | null>(null);

function storedLanguage(): string | null {
  try {
    return window.localStorage.getItem(STORAGE_KEY);
  } catch {
    return null;
  }
}

// The text of `key` in the language, else in English; a key no table has
// is given back as it is. The program's phrases come with their English,
// which is shown instead of a key the page lacks (known.ts's phraseOr).
export function lookup(code: LanguageCode, key: string, values: Values = {}): string {
  const entry = FLAT[code].get(key) ?? FLAT.en.get(key);
  if (entry === undefined) return key;
  if (isPlural(entry)) return fillText(pluralText(entry, pluralCount(entry, values), code), values);
  return fillText(entry, values);
}

// The program draws its own dialogs (approvals, the quit question) and
// speaks the language the page names: the page tells it the language it
// starts in and each one the user picks. A code already told isn't sent
// again; one the program didn't take is sent again on the next call.
export function dialogLanguageTeller(send: (code: LanguageCode) => Promise<unknown>): (code: LanguageCode) => void {
  let told: LanguageCode | null = null;
  return (code) => {
    if (code === told) return;
    told = code;
    send(code).catch(() => {
      if (told === code) told = null;
    });
  };
}

const tellDialogLanguage = dialogLanguageTeller((code) => client.setDialogLanguage(code));

export function I18nProvider({ children }: { children: ReactNode }) {
  const [code, setCodeState] = useState<LanguageCode>(() => chooseLanguage(storedLanguage(), navigator.languages ?? []));
  useEffect(() => {
    document.documentElement.lang = code;
    tellDialogLanguage(code);
  }, [code]);
  const setCode = useCallback((next: LanguageCode) => {
    setCodeState(next);
    try {
      window.localStorage.setItem(STORAGE_KEY, next);
    } catch {
      // A storage failure only loses the choice for the next start.
    }
  }, []);
  const value = useMemo<Texts>(
    () => ({
      code,
      setCode,
      t: (key, values) => lookup(code, key, values),
      el: (key, parts) => {
        const text = lookup(code, key);
        return splitPlaceholders(text).map((piece, i) =>
          "text" in piece ? (
            <Fragment key={i}>{piece.text}</Fragment>
          ) : (
            <Fragment key={i}>{piece.name in parts ? parts[piece.name] : `{${piece.name}}`}</Fragment>
          ),
        );
      },
    }),
    [code, setCode],
  );
  return <Context.Provider value={value}>{children}</Context.Provider>;
}

export function useTexts(): Texts {
  const texts = useContext(Context);
  if (!texts) throw new Error("useTexts outside the language provider");
  return texts;
}

export function LanguagePicker() {
  const { code, setCode, t } = useTexts();
  if (LANGUAGES.length < 2) return null;
  const draft = LANGUAGES.find((l) => l.code === code)?.draft ?? false;
  return (
    <div className="language">
      <label>
        {t("common.language")}{" "}
        <select value={code} onChange={(e) => setCode(e.target.value as LanguageCode)}>
          {LANGUAGES.map((l) => (
            <option key={l.code} value={l.code} lang={l.code}>
              {l.name}
            </option>
          ))}
        </select>
      </label>
      {draft && <p className="hint">{t("common.draftTranslation")}</p>}
    </div>
  );
}
