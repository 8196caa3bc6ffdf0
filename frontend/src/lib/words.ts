// The recovery-words boxes of the restore screen.

// What typing into a box keeps: no white space, lower case.
export function cleanWord(text: string): string {
  return text.replace(/\s+/g, "").toLowerCase();
}

// What a box keeps of typed text, and whether the word is done: a word
// followed by a blank, as when the phrase is typed with spaces, moves on to
// the next box instead of running into the next word.
export function typedWord(text: string): { word: string; done: boolean } {
  return { word: cleanWord(text), done: /\S\s+$/.test(text) };
}

export interface Pasted {
  boxes: string[];
  dropped: number;
}

// A paste of several words into box `at`: word numbers such as "3." or "12)"
// are left out; a whole phrase pasted into the first box sets the number of
// boxes; words past the last box switch to 24 boxes, and what still does not
// fit is dropped. None when the paste holds one word or none (a plain paste).
export function pasteWords(boxes: readonly string[], at: number, text: string): Pasted | null {
  const words = text
    .split(/\s+/)
    .map((w) => w.toLowerCase())
    .filter((w) => w !== "" && !/^\d+[.):]?$/.test(w));
  if (words.length <= 1) return null;
  let count = boxes.length;
  if (at === 0 && (words.length === 12 || words.length === 24)) count = words.length;
  else if (at + words.length > count) count = 24;
  const next = Array.from({ length: count }, (_, i) => boxes[i] ?? "");
  let dropped = 0;
  words.forEach((w, i) => {
    if (at + i < count) next[at + i] = w;
    else dropped++;
  });
  return { boxes: next, dropped };
}

// Changing the number of boxes keeps the words of the boxes that remain.
export function resizeBoxes(boxes: readonly string[], count: number): string[] {
  return Array.from({ length: count }, (_, i) => boxes[i] ?? "");
}

// The first box (counting from 1) holding a word not in the list, with it.
export function firstUnknownWord(boxes: readonly string[], list: ReadonlySet<string> | null): [number, string] | null {
  if (!list) return null;
  for (let i = 0; i < boxes.length; i++) {
    const w = boxes[i] ?? "";
    if (!list.has(w)) return [i + 1, w];
  }
  return null;
}

// The password rule of create and restore: the key of its complaint or none.
export function passwordProblem(password: string, again: string): "common.passwordTooShort" | "common.passwordsDiffer" | null {
  if ([...password].length < 8) return "common.passwordTooShort";
  if (password !== again) return "common.passwordsDiffer";
  return null;
}

// Passwords among the most used in the leaked lists, and the words they
// are built on (a password is read without case, digits and signs at its
// ends, so "Password123!" is "password").
const COMMON_PASSWORDS = new Set([
  "password", "passw0rd", "qwerty", "qwertyuiop", "asdfghjkl", "zxcvbnm", "iloveyou", "letmein", "welcome",
  "sunshine", "princess", "football", "baseball", "superman", "batman", "dragon", "monkey", "master", "shadow",
  "trustno", "whatever", "freedom", "starwars", "computer", "michael", "jennifer", "charlie", "abcdefgh",
  "abcdef", "abc", "admin", "administrator", "secret", "changeme", "default", "login", "solvenby", "wallet",
  "bitcoin", "crypto", "money", "contraseña", "contrasena", "senha", "пароль", "mima",
]);

// Whether a password that passes the length rule is still easy to guess:
// one of the common ones, one character over and over, a run of the
// keyboard or the alphabet, or under 12 characters of one kind (all
// lower-case letters, all digits). A note, not a rule: it doesn't stop the
// form.
export function weakPassword(password: string): boolean {
  const chars = [...password];
  if (chars.length === 0) return false;
  const lower = password.toLocaleLowerCase();
  const core = lower.replace(/^[\p{N}\p{P}\p{S}\s]+|[\p{N}\p{P}\p{S}\s]+$/gu, "");
  if (COMMON_PASSWORDS.has(lower) || (core !== "" && COMMON_PASSWORDS.has(core))) return true;
  if (new Set(chars).size <= 2) return true;
  const codes = chars.map((c) => c.codePointAt(0) ?? 0);
  const run = codes.every((c, i) => i === 0 || c - codes[i - 1]! === 1) || codes.every((c, i) => i === 0 || c - codes[i - 1]! === -1);
  if (run) return true;
  const oneKind = /^\p{Ll}+$/u.test(password) || /^\p{Lu}+$/u.test(password) || /^\d+$/.test(password);
  return oneKind && chars.length < 12;
}

// The quiz boxes (indexes into `positions`) whose answer is not the word
// shown at that position (counting from 1); none while the words are not
// known.
export function wrongAnswers(words: readonly string[] | null, positions: readonly number[], answers: readonly string[]): Set<number> {
  const out = new Set<number>();
  if (!words) return out;
  positions.forEach((n, i) => {
    if (cleanWord(answers[i] ?? "") !== words[n - 1]) out.add(i);
  });
  return out;
}
