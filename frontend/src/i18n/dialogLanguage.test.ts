import { describe, expect, it } from "vitest";
import { makeClient } from "../contract/client";
import { dialogLanguageTeller } from "./I18n";

// The commands a teller over the real client sends, each answered by `answer`.
function recording(answer: (code: string) => Promise<unknown> = () => Promise.resolve(null)) {
  const sent: { command: string; args: Record<string, unknown> }[] = [];
  const client = makeClient(<T,>(command: string, args: Record<string, unknown>) => {
    sent.push({ command, args });
    return answer(String(args.code)) as Promise<T>;
  });
  return { sent, tell: dialogLanguageTeller((code) => client.setDialogLanguage(code)) };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("the program's dialogs follow the page's language", () => {
  it("is told the language the page starts in and each one picked after", async () => {
    const { sent, tell } = recording();
    tell("es"); // the start
    await settle();
    tell("es"); // the same language again: nothing new to say
    tell("zh-CN");
    tell("en");
    await settle();
    expect(sent).toEqual([
      { command: "set_dialog_language", args: { code: "es" } },
      { command: "set_dialog_language", args: { code: "zh-CN" } },
      { command: "set_dialog_language", args: { code: "en" } },
    ]);
  });

  it("tells a language again when the program didn't take it", async () => {
    let refuse = true;
    const { sent, tell } = recording(() => (refuse ? Promise.reject("The page is not running inside the wallet program.") : Promise.resolve(null)));
    tell("ru");
    await settle();
    refuse = false;
    tell("ru");
    await settle();
    tell("ru");
    await settle();
    expect(sent.map((s) => s.args.code)).toEqual(["ru", "ru"]);
  });
});
