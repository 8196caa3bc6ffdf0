import type { LanguageCode } from "../i18n/languages";
import { refusalText } from "../i18n/refusals";

// The text shown for a failed command: the program's sentence (in the page's
// words when it is one the page knows, given the language), a platform error
// by its message, anything else as the generic sentence.
export function errorText(error: unknown, somethingWentWrong: string, code?: LanguageCode): string {
  if (typeof error === "string") return code ? refusalText(error, code) : error;
  if (error instanceof Error && error.message) return error.message;
  return somethingWentWrong;
}
