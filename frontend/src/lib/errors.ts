// The text shown for a failed command: the program's sentence unchanged, a
// platform error by its message, anything else as the generic sentence.
export function errorText(error: unknown, somethingWentWrong: string): string {
  if (typeof error === "string") return error;
  if (error instanceof Error && error.message) return error.message;
  return somethingWentWrong;
}
