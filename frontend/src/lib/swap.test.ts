import { describe, expect, it } from "vitest";
import type { OfferPostResult, SwapHold, SwapView } from "../contract/types";
import type { LanguageCode } from "../i18n/languages";
import { lookup } from "../i18n/I18n";
import { phraseText } from "../i18n/phrases";
import { deadlineLine, feeRefusal, holdNote, offerDraft, offerIsUp, problemLine, rateText, splitSwaps, startedLine, endingArrival, firstSwapCoin, stateKey, statusBesideBadge, stepWords, swapSteps, whyNotLine, lockedNote, type PostForm, type Step } from "./swap";
import { sayPhrase, type Phrase } from "./frame";
import { fullTime } from "./time";

const FORM: PostForm = { sellSlvb: true, coin: "BTC", slvbAmount: "100", coinAmount: "0.001", hours: "24" };

describe("the post form's draft", () => {
  it("sends the amounts trimmed, the coin in lower case and whole hours", () => {
    expect(offerDraft({ ...FORM, coin: "LTC", sellSlvb: false, slvbAmount: " 12.5 ", coinAmount: "0.12345678\n", hours: " 168 " })).toEqual({
      draft: { sell_slvb: false, coin: "ltc", slvb_amount: "12.5", coin_amount: "0.12345678", hours: 168 },
    });
  });

  it.each([
    ["nine decimals of SLVB", { slvbAmount: "1.123456789" }],
    ["nine decimals of the coin", { coinAmount: "0.000000001" }],
    ["zero", { slvbAmount: "0" }],
    ["zero with decimals", { coinAmount: "0.00000000" }],
    ["nothing typed", { coinAmount: "  " }],
    ["a point with nothing after it", { slvbAmount: "5." }],
    ["no digit before the point", { coinAmount: ".5" }],
    ["a sign", { slvbAmount: "-1" }],
    ["a thousands comma", { slvbAmount: "1,000" }],
    ["an exponent", { coinAmount: "1e-3" }],
  ])("refuses %s as an amount", (_, change) => {
    expect(offerDraft({ ...FORM, ...change })).toEqual({ refusal: "soon.selfSwap.needAmounts" });
  });

  it.each([
    ["0", false],
    ["169", false],
    ["", false],
    ["1.5", false],
    ["-1", false],
    ["0024", false],
    ["1", true],
    ["168", true],
    ["72", true],
  ])("hours %j pass: %s", (hours, passes) => {
    const got = offerDraft({ ...FORM, hours });
    if (passes) expect(got).toEqual({ draft: expect.objectContaining({ hours: Number(hours) }) });
    else expect(got).toEqual({ refusal: "soon.selfSwap.hoursRange" });
  });

  it("names the amounts before the hours when both are wrong", () => {
    expect(offerDraft({ ...FORM, slvbAmount: "x", hours: "0" })).toEqual({ refusal: "soon.selfSwap.needAmounts" });
  });
});

describe("the rate", () => {
  it.each([
    ["100", "0.001", "BTC", "1 SLVB = 0.00001000 BTC"],
    ["1", "2", "LTC", "1 SLVB = 2.00000000 LTC"],
    // Rounded down at the eighth decimal.
    ["3", "1", "BTC", "1 SLVB = 0.33333333 BTC"],
    ["0.00000001", "1", "BTC", "1 SLVB = 100000000.00000000 BTC"],
    ["100000000", "0.00000001", "BTC", "1 SLVB = 0.00000000 BTC"],
    ["", "1", "BTC", null],
    ["1", "0", "BTC", null],
  ])("%s SLVB for %s %s reads %s", (slvb, coin, ticker, want) => {
    expect(rateText(slvb, coin, ticker as "BTC" | "LTC")).toBe(want);
  });
});

// A line of where a swap stands, by its name; none for a recorded problem.
function stands(name: string | null): SwapView["status_phrase"] {
  return name === null ? null : { key: `soon.selfSwap.stands.${name}`, values: { 1: "BTC" } };
}

function swap(change: Partial<SwapView> = {}): SwapView {
  return {
    counter: 1,
    role: "maker",
    give: "SLVB",
    give_amount: "100",
    get: "BTC",
    get_amount: "0.001",
    state: "open",
    status: "Locking your SLVB now",
    status_phrase: stands("lockingNow"),
    deadline: null,
    act_by: null,
    restored: false,
    problem: null,
    created: 1000,
    they_locked: false,
    lock_txid: null,
    claim_txids: [],
    refund_txids: [],
    received: null,
    network_fee: null,
    problem_phrase: null,
    deadline_phrase: null,
    ...change,
  };
}

describe("a swap's state words", () => {
  it.each([
    ["open", "In progress"],
    ["swapped", "Done"],
    ["refunded", "Refunded"],
    ["nothing_locked", "Ended"],
    ["lost", "Needs attention"],
    // An outcome this page doesn't know asks for attention rather than calm.
    ["something_new", "Needs attention"],
  ])("%s reads %s", (state, words) => {
    expect(lookup("en", stateKey(state))).toBe(words);
  });

  it("lists open swaps apart from finished ones, newest first", () => {
    const list = [swap({ counter: 1, created: 10 }), swap({ counter: 2, created: 30, state: "swapped" }), swap({ counter: 3, created: 20 }), swap({ counter: 4, created: 5, state: "lost" })];
    const { open, finished } = splitSwaps(list);
    expect(open.map((s) => s.counter)).toEqual([3, 1]);
    expect(finished.map((s) => s.counter)).toEqual([2, 4]);
  });
});

describe("the step ladder", () => {
  const ladder = (s: SwapView) => swapSteps(s).map((step) => `${lookup("en", step.key, step.values)}: ${step.mark}`);
  // The marks of you and them, and the last step's name with its mark.
  const marks3 = (steps: Step[]) => {
    const by = (key: string) => steps.find((s) => s.key === key)!.mark;
    const last = steps[3]!;
    const name = last.key === "soon.selfSwap.stepRefund" ? "refund" : last.key === "soon.selfSwap.stepSwapped" ? "swapped" : last.key;
    return [by("soon.selfSwap.stepYou"), by("soon.selfSwap.stepThem"), `${name}: ${last.mark}`];
  };

  it("puts the maker's lock before theirs and the taker's after", () => {
    expect(ladder(swap({ role: "maker", status_phrase: stands("waitingTheyLockRefund") }))).toEqual([
      "Terms agreed: done",
      "You locked your 100 SLVB: done",
      "They locked their 0.001 BTC: notYet",
      "Swapped: notYet",
    ]);
    expect(ladder(swap({ role: "taker", give: "BTC", give_amount: "0.001", get: "SLVB", get_amount: "100", status_phrase: stands("theirsLockedConfirming") }))).toEqual([
      "Terms agreed: done",
      "They locked their 100 SLVB: done",
      "You locked your 0.001 BTC: notYet",
      "Swapped: notYet",
    ]);
  });

  // Marks of [you, them, last] for each role; the last step is the swap,
  // or the refund of the own coins once the swap is known to end in one.
  it.each([
    ["maker", "open", "lockingNow", ["notYet", "notYet", "swapped: notYet"]],
    ["taker", "open", "locking", ["notYet", "done", "swapped: notYet"]],
    ["taker", "open", "waitingTheyLock", ["notYet", "notYet", "swapped: notYet"]],
    ["maker", "open", "waitingTheyLockRefund", ["done", "notYet", "swapped: notYet"]],
    ["maker", "open", "theirsLockedCollecting", ["done", "done", "swapped: notYet"]],
    ["taker", "open", "theirsLockedFinal", ["notYet", "done", "swapped: notYet"]],
    ["maker", "open", "endsTooSoon", ["done", "done", "refund: underWay"]],
    ["taker", "open", "waitingTheyCollect", ["done", "done", "swapped: notYet"]],
    ["maker", "open", "notAsAgreed", ["done", "notYet", "refund: underWay"]],
    // A taker never locks against a lock not as agreed: nothing to refund.
    ["taker", "open", "notAsAgreed", ["notYet", "notYet", "swapped: notYet"]],
    ["maker", "open", "refundingNow", ["done", "notYet", "refund: underWay"]],
    ["taker", "open", "refundingNow", ["done", "notYet", "refund: underWay"]],
    ["taker", "open", "confirmingRefund", ["done", "notYet", "refund: underWay"]],
    ["taker", "open", "pausedTaker", ["notYet", "done", "swapped: notYet"]],
    ["maker", "swapped", "done", ["done", "done", "swapped: done"]],
    ["maker", "refunded", "cameBack", ["done", "notReached", "refund: done"]],
    ["maker", "open", "theyTookBack", ["done", "done", "refund: underWay"]],
    ["maker", "open", "checkingTheirLock", ["done", "checking", "swapped: checking"]],
    ["maker", "open", "checkingYourLock", ["checking", "checking", "swapped: checking"]],
    ["taker", "open", "checkingYourLock", ["checking", "done", "swapped: checking"]],
    // Back after a start, nothing read yet: no step says "not yet".
    ["maker", "open", "checking", ["checking", "checking", "swapped: checking"]],
    ["taker", "open", "checking", ["checking", "checking", "swapped: checking"]],
    // A recorded problem's own words: nothing known beyond the role's order.
    ["maker", "open", null, ["notYet", "notYet", "swapped: notYet"]],
    ["taker", "refunded", "cameBack", ["done", "done", "refund: done"]],
    ["maker", "nothing_locked", "nothingLocked", ["notReached", "notReached", "swapped: notReached"]],
    ["maker", "lost", "endedLost", ["done", "done", "swapped: notReached"]],
  ])("%s, %s, %j marks you, them, the last step %j", (role, state, name, marks) => {
    const steps = swapSteps(swap({ role, state, status_phrase: stands(name) }));
    expect(steps[0]!.mark).toBe("done");
    expect(marks3(steps)).toEqual(marks);
  });

  // After a start, until the locks are read again: checking, with when
  // they were last read; the locks that reading saw are done, the rest
  // being checked, never "not yet". Its words aren't said.
  it.each([
    ["maker", "waitingTheyLockRefund", ["done", "checking", "swapped: checking"]],
    ["taker", "waitingTheyCollect", ["done", "done", "swapped: checking"]],
    ["maker", "refundingNow", ["done", "checking", "refund: underWay"]],
  ])("a %s checking after a start, last read as %j, marks %j", (role, name, marks) => {
    const lastRead = { key: "soon.selfSwap.stands.lastRead", values: { 1: { time: 1_700_000_000 }, 2: stands(name)! } };
    expect(marks3(swapSteps(swap({ role, status_phrase: lastRead })))).toEqual(marks);
    for (const code of ["en", "ru"] as LanguageCode[]) {
      const said = say(lastRead, code);
      expect(said).toContain("1700000000");
      expect(said).not.toContain(say(stands(name)!, code));
    }
  });

  it("names the refund with the coins that come back, never as swapped", () => {
    const refunding = swap({ role: "taker", give: "BTC", give_amount: "0.001", get: "SLVB", get_amount: "100", status_phrase: stands("refundingNow") });
    expect(ladder(refunding).at(-1)).toBe("Refund of your 0.001 BTC: underWay");
    expect(ladder({ ...refunding, state: "refunded", status_phrase: stands("cameBack") }).at(-1)).toBe("Refund of your 0.001 BTC: done");
    expect(lookup("en", "soon.selfSwap.stepUnderWay")).toBe("under way");
  });

  // The mark keeps to its step in each language's way: Chinese takes
  // full-width brackets with no space before them.
  it.each<[LanguageCode, string, string]>([
    ["en", "Terms agreed", " (done)"],
    ["ru", "Условия согласованы", " (готово)"],
    ["zh-CN", lookup("zh-CN", "soon.selfSwap.stepTerms"), "（完成）"],
  ])("in %s words a step as %j and its mark as %j", (code, label, mark) => {
    const steps = swapSteps(swap({ role: "maker", status_phrase: stands("waitingTheyLockRefund") }));
    expect(stepWords(steps[0]!, (key, values) => lookup(code, key, values))).toEqual({ label, mark });
    const zh = stepWords(steps[3]!, (key, values) => lookup("zh-CN", key, values));
    expect(zh.label + zh.mark).not.toMatch(/ \(|\) /);
  });

  // A maker back after the other side refunded: their lock is gone from
  // the chain but the record saw it, before the ending and after.
  it.each([
    ["open", "refundingNow", ["done", "done", "refund: underWay"]],
    ["open", "confirmingRefund", ["done", "done", "refund: underWay"]],
    ["open", "checkingTheirLock", ["done", "done", "swapped: checking"]],
    ["refunded", "cameBack", ["done", "done", "refund: done"]],
  ])("a maker whose counterpart's lock was seen, %s, %j, marks %j", (state, name, marks) => {
    const steps = swapSteps(swap({ role: "maker", state, status_phrase: stands(name), they_locked: true }));
    expect(marks3(steps)).toEqual(marks);
  });
});

// A phrase in the words of a language, as the page's panel says it.
function say(p: Phrase, code: LanguageCode = "en"): string {
  return sayPhrase(p, code, (key, values) => lookup(code, key, values));
}

describe("the keep-open note", () => {
  const NOW = 1_700_000_000;
  const clock = (seconds: number) => `<${seconds - NOW}s on>`;
  const hold = (open: number, left: number | null, isClock = false): SwapHold => ({
    open,
    until: "whatever the program's English says",
    act_by: left === null ? null : NOW + left,
    left,
    clock: isClock,
  });
  it.each<[SwapHold | null, string | null]>([
    [null, null],
    [hold(0, null), null],
    [hold(1, null), "A swap is in progress. Keep Solvenby open until it finishes."],
    [hold(3, null), "3 swaps are in progress. Keep Solvenby open until they finish."],
    [hold(1, 720, true), "A swap is in progress. Keep Solvenby open until <720s on>."],
    [hold(2, 5 * 3600), "2 swaps are in progress. Keep Solvenby open for about 5 hours."],
    [hold(1, 24 * 3600), "A swap is in progress. Keep Solvenby open for about 24 hours."],
    [hold(1, 1), "A swap is in progress. Keep Solvenby open for about 1 minute."],
    [hold(1, 119 * 60 + 1), "A swap is in progress. Keep Solvenby open for about 2 hours."],
    [hold(1, 48 * 3600), "A swap is in progress. Keep Solvenby open for about 2 days."],
  ])("%j reads %j", (h, words) => {
    const note = holdNote(h, clock);
    expect(note && say(note)).toBe(words);
  });

  it("is the same whatever English the program's until holds", () => {
    for (const until of ["until it finishes", "in about 5 hours", "bis es fertig ist", ""]) {
      expect(say(holdNote({ ...hold(2, 5 * 3600), until }, clock)!)).toBe("2 swaps are in progress. Keep Solvenby open for about 5 hours.");
      expect(say(holdNote({ ...hold(2, null), until }, clock)!)).toBe("2 swaps are in progress. Keep Solvenby open until they finish.");
    }
  });

  it("says the count and the span in every language", () => {
    for (const code of ["es", "pt-BR", "ru", "zh-CN"] as const) {
      expect(say(holdNote(hold(2, null), clock)!, code)).toContain("2");
      const span = say(holdNote(hold(2, 5 * 3600), clock)!, code);
      expect(span).toContain("5");
      expect(span).not.toMatch(/about|hours/);
    }
  });

  // The lock screen: the wallet must be unlocked to act on the swap, by its
  // time when one lies ahead.
  it.each<[SwapHold | null, string | null]>([
    [null, null],
    [hold(0, 600), null],
    [hold(1, 720, true), "A swap is running. Unlock Solvenby so it can act on it by <720s on>."],
    [hold(2, 24 * 3600), "2 swaps are running. Unlock Solvenby so it can act on them within about 24 hours."],
    [hold(1, null), "A swap is running. Unlock Solvenby so it can act on it before its deadline."],
  ])("on the lock screen %j reads %j", (h, words) => {
    const note = lockedNote(h, clock);
    expect(note && say(note)).toBe(words);
  });

  it("on the lock screen says the time in every language", () => {
    for (const code of ["es", "pt-BR", "ru", "zh-CN"] as const) {
      const words = say(lockedNote(hold(1, 720, true), clock)!, code);
      expect(words, code).toContain("<720s on>");
      expect(words, code).toContain("Solvenby");
      expect(say(lockedNote(hold(2, 5 * 3600), clock)!, code), code).toContain("5");
    }
  });
});

describe("the one-offer rule", () => {
  it.each([
    ["paying", true],
    ["posted", true],
    ["started", false],
    ["withdrawn", false],
    ["expired", false],
    [undefined, false],
  ])("an own offer %s blocks another: %s", (state, up) => {
    expect(offerIsUp(state)).toBe(up);
  });
});

describe("a refused posting fee", () => {
  const REASON = "the transaction spends coins that are already spent";
  it.each<[string, string, string | null, string | null, string | null]>([
    ["paying, refused", "paying", "fee_refused", REASON, REASON],
    ["paying, a reason over several lines", "paying", "fee_refused", "one\ntwo", "one\ntwo"],
    ["paying, refused without a reason", "paying", "fee_refused", null, ""],
    ["paying, another kind", "paying", "relays", REASON, null],
    ["paying, no problem", "paying", null, null, null],
    ["withdrawn since", "withdrawn", "fee_refused", REASON, null],
    ["expired since", "expired", "fee_refused", REASON, null],
  ])("%s", (_name, state, kind, why, reason) => {
    expect(feeRefusal({ state, problem_kind: kind, problem_reason: why })).toBe(reason);
  });
  it("goes by the kind whatever the program's sentence", () => {
    for (const problem of ["The network refused the posting fee: " + REASON, "The posting fee was turned down: " + REASON, null]) {
      const mine = { state: "paying", problem, problem_kind: "fee_refused", problem_reason: REASON };
      expect(feeRefusal(mine)).toBe(REASON);
      expect(feeRefusal({ ...mine, problem_kind: null })).toBeNull();
    }
    expect(feeRefusal(null)).toBeNull();
  });
});

describe("why an offer or an accept can't be taken", () => {
  // The program's reason with its phrase is said in the page's words, the
  // English beside it left alone; one without a phrase shows as it came.
  it.each<[string, Parameters<typeof whyNotLine>[0], LanguageCode, string | null]>([
    ["an accept of a closed coin wallet", { why_not: "Litecoin isn't open, so this can't be checked.", why_not_phrase: { key: "refusals.acceptCoinNotOpen", values: { 1: "Litecoin" } } }, "es", "Litecoin no está abierto, así que esto no se puede comprobar."],
    ["a copied accept", { why_not: "Someone copied this accept, so it can't be told apart from the real one. Wait for another.", why_not_phrase: { key: "refusals.acceptCopied" } }, "ru", "Кто-то скопировал это согласие, и его нельзя отличить от настоящего. Дождитесь другого."],
    ["the own offer", { why_not: "This is your own offer.", why_not_phrase: { key: "refusals.ownOffer" } }, "zh-CN", "这是你自己的报价。"],
    ["a taker giving the coin", { why_not: "Swaps where you give Bitcoin …", why_not_phrase: { key: "refusals.swapGiveCoinPaused", values: { 1: "Bitcoin" } } }, "pt-BR", "As trocas em que você dá Bitcoin à oferta de outra pessoa estão pausadas por enquanto: esta carteira ainda não consegue vigiar um truque que poderia lhe custar seus Bitcoin. As ofertas que pedem SLVB a você continuam funcionando."],
    ["a reason without its phrase", { why_not: "Bitcoin isn't available.", why_not_phrase: null }, "es", "Bitcoin isn't available."],
    ["none", { why_not: null, why_not_phrase: null }, "es", null],
  ])("%s", (_name, row, code, shown) => {
    const line = whyNotLine(row);
    expect(line ? phraseText(line, code) : null).toBe(shown);
  });
});

describe("a swap's status beside its badge", () => {
  const received = { key: "soon.selfSwap.stands.received", values: { 1: { amount: "0.5", coin: "LTC" } } };
  const done = { key: "soon.selfSwap.stands.done", values: { 1: received } };
  const cameBack = { key: "soon.selfSwap.stands.cameBack", values: { 1: "SLVB", 2: { amount: "10", coin: "SLVB" } } };
  it.each<[string, string, string, Phrase | null, Phrase]>([
    ["a finished swap does not say Done twice", "swapped", "Done. You received 0.5 LTC.", done, received],
    ["a refund keeps its words", "refunded", "Your SLVB came back: 10 SLVB.", cameBack, cameBack],
    ["an open swap keeps its words", "open", "Done. Waiting for their lock.", done, done],
    ["a recorded problem is shown as it is", "open", "The node didn't answer.", null, { text: "The node didn't answer." }],
  ])("%s", (_, state, status, status_phrase, want) => {
    expect(statusBesideBadge({ state, status, status_phrase: status_phrase as SwapView["status_phrase"] })).toEqual(want);
  });
  it("says the lines in every language from the tables", () => {
    for (const code of ["en", "es", "pt-BR", "ru", "zh-CN"] as const) {
      expect(lookup(code, "soon.selfSwap.stands.received", { 1: "0,5 LTC" }), code).toContain("0,5 LTC");
    }
    expect(lookup("es", "soon.selfSwap.stands.cameBack", { 1: "LTC", 2: "1,5 LTC" })).toBe("Tus LTC volvieron: 1,5 LTC.");
  });
});

describe("the board's times", () => {
  it.each<[string, LanguageCode, string, number, string]>([
    ["an accept's minutes in Russian", "ru", "minutes", 5, "Кто-то принял его. Принятие истечёт примерно через 5 минут, если вы не подтвердите."],
    ["one minute in Spanish", "es", "minutes", 1, "Alguien la aceptó. Caduca en aproximadamente 1 minuto si no confirmas."],
    ["hours in Portuguese", "pt-BR", "hours", 3, "Alguém aceitou. A aceitação expira em cerca de 3 horas se você não confirmar."],
    ["days in Chinese", "zh-CN", "days", 2, "有人接受了它。如果你不确认，它将于大约 2 天后失效。"],
  ])("%s", (_, code, unit, n, want) => {
    const left = phraseText({ key: `soon.selfSwap.inAbout.${unit}`, values: { 1: n } }, code);
    expect(lookup(code, "soon.selfSwap.acceptLapses", { 1: left })).toBe(want);
  });
  it("say the own offer's end inside its status", () => {
    const onBoard = { key: "soon.selfSwap.offerStatus.onBoard", values: { 1: { key: "soon.selfSwap.inAbout.days", values: { 1: 7 } } } };
    expect(phraseText(onBoard, "en")).toBe("On the board. It ends in about 7 days. Keep Solvenby open so people can take it.");
    expect(phraseText(onBoard, "ru")).toBe("На доске. Оно закончится примерно через 7 дней. Не закрывайте Solvenby, чтобы его могли принять.");
  });
});

describe("a swap's deadline line", () => {
  const until = { key: "soon.selfSwap.deadlineUntil", values: { 1: { time: 1_800_000_000 }, 2: { span: 7_200 } } };
  it.each<[string, SwapView["deadline"], SwapView["deadline_phrase"], LanguageCode, string | null]>([
    ["the time left in Russian", "Keep Solvenby open for about 2 hours", until, "ru", "Не закрывайте Solvenby до {t} (осталось около 2 часов)"],
    ["the time left in Spanish", "Keep Solvenby open for about 2 hours", until, "es", "Mantén Solvenby abierto hasta {t} (dentro de unas 2 horas)"],
    ["acting now in Portuguese", "Keep Solvenby open: it is acting on this swap now", { key: "soon.selfSwap.deadlineNow" }, "pt-BR", "Mantenha o Solvenby aberto: ele está agindo nesta troca agora"],
    ["a line without its phrase as it came", "Keep Solvenby open for about 2 hours", null, "en", "Keep Solvenby open for about 2 hours"],
    ["no time to act by", null, null, "es", null],
  ])("%s", (_, deadline, deadline_phrase, code, want) => {
    const line = deadlineLine({ deadline, deadline_phrase });
    expect(line === null ? null : phraseText(line, code)).toBe(want?.replace("{t}", fullTime(1_800_000_000, code)) ?? null);
  });
});

describe("a swap's problem line", () => {
  const waits = { key: "soon.selfSwap.problems.lockWaitsForWatch", values: { 1: "Bitcoin" } };
  const english = "Solvenby can't check the Bitcoin network for a hidden claim right now, so your lock waits. Nothing of yours is locked.";
  it.each<[string, SwapView["problem"], SwapView["problem_phrase"], LanguageCode, string | null]>([
    ["a problem the program words, in Spanish", english, waits, "es", "Problema: Solvenby no puede revisar ahora la red de Bitcoin en busca de un cobro oculto, así que tu bloqueo espera. No hay nada tuyo bloqueado."],
    ["the same in Chinese", english, waits, "zh-CN", "问题：Solvenby 现在无法检查 Bitcoin 网络中是否有隐藏的领取，所以你的锁定在等待。你的资金都没有被锁定。"],
    ["a refusal's own key", "The accept couldn't be sent to the maker.", { key: "refusals.acceptNotSent" }, "en", "Problem: The accept couldn't be sent to the maker."],
    ["a refusal passed on, in Portuguese", "Swaps can't lock anything yet.", { key: "refusals.swapsCantLock" }, "pt-BR", "Problema: As trocas ainda não podem bloquear nada."],
    ["a closed coin wallet, in Spanish", "Litecoin is off or not open, so this swap can't be followed. Turn Litecoin on in Settings.", { key: "soon.selfSwap.problems.coinOff", values: { 1: "Litecoin" } }, "es", "Problema: Litecoin está desactivado o no está abierto, así que no se puede seguir este intercambio. Activa Litecoin en Ajustes."],
    ["a lock kept for peers, in Russian", "No Bitcoin peer took the transaction in time. It is kept and offered to peers as they connect.", { key: "soon.selfSwap.problems.keptForPeers", values: { 1: "Bitcoin" } }, "ru", "Проблема: Ни один узел Bitcoin не принял транзакцию вовремя. Она сохранена и предлагается узлам по мере их подключения."],
    ["a refused lock, in Chinese", "The network refused the lock.", { key: "soon.selfSwap.problems.lockRefused" }, "zh-CN", "问题：网络拒绝了这笔锁定。"],
    ["a reason passed on as it came", "node: connection reset", null, "ru", "Проблема: node: connection reset"],
    ["no problem", null, null, "es", null],
  ])("%s", (_, problem, problem_phrase, code, want) => {
    const line = problemLine({ problem, problem_phrase });
    expect(line === null ? null : phraseText(line, code)).toBe(want);
  });
  it("has the program's problem texts in every language", () => {
    for (const code of ["en", "es", "pt-BR", "ru", "zh-CN"] as const)
      for (const name of ["lockWaitsForWatch", "secretUnknown", "offerWithdrawn", "wentElsewhere", "coinNotOpen", "coinOff", "contractUnknown", "slvbLockUnknown", "slvbLockNotAsAgreed", "keptForPeers", "lockRefused"]) {
        const key = `soon.selfSwap.problems.${name}`;
        expect(lookup(code, key, { 1: "Bitcoin" }), `${key} in ${code}`).not.toBe(key);
        if (code !== "en") expect(lookup(code, key, { 1: "Bitcoin" }), `${key} in ${code}`).not.toBe(lookup("en", key, { 1: "Bitcoin" }));
      }
  });
});

describe("the own offer's problem line", () => {
  // The offer's problem with the phrase of the refusal it passed on is said
  // in the page's words; one without a phrase shows as it came.
  it.each<[string, OfferPostResult["problem"], OfferPostResult["problem_phrase"], LanguageCode, string | null]>([
    ["relays that didn't take it, in Spanish", "Your relays didn't take it. Check your connection, then try again.", { key: "refusals.relaysDidntTake" }, "es", "Problema: Tus relés no lo aceptaron. Revisa tu conexión y vuelve a intentarlo."],
    ["the same in Chinese", "Your relays didn't take it. Check your connection, then try again.", { key: "refusals.relaysDidntTake" }, "zh-CN", "问题：你的中继没有接收它。请检查网络连接，然后重试。"],
    ["a reason as it came", "damaged offer record", null, "pt-BR", "Problema: damaged offer record"],
    ["none", null, null, "ru", null],
  ])("%s", (_, problem, problem_phrase, code, want) => {
    const line = problemLine({ problem, problem_phrase });
    expect(line === null ? null : phraseText(line, code)).toBe(want);
  });
});

describe("the coin a new offer starts on", () => {
  it.each([
    ["both on", true, true, "BTC"],
    ["Bitcoin off, Litecoin on", false, true, "LTC"],
    ["Bitcoin off, Litecoin not known yet", false, undefined, "LTC"],
    ["both off: Bitcoin, with its note", false, false, "BTC"],
    ["nothing known yet", undefined, undefined, "BTC"],
  ])("%s", (_, btc, ltc, want) => {
    expect(firstSwapCoin(btc, ltc)).toBe(want);
  });
});

describe("startedLine", () => {
  it("dates a swap from when it started, and says a swap found again from the chain doesn't know", () => {
    const time = (at: number) => `t${at}`;
    expect(startedLine({ restored: false, created: 1_700_000_000 }, time)).toEqual({ key: "soon.selfSwap.started", values: { 1: "t1700000000" } });
    // Its record is dated when it was found, which is no start time.
    expect(startedLine({ restored: true, created: 1_700_000_000 }, time)).toEqual({ key: "soon.selfSwap.startUnknown" });
    expect(lookup("en", "soon.selfSwap.startUnknown")).toBe("Start time unknown");
  });
});

describe("endingArrival", () => {
  const swap = { get: "LTC", get_amount: "0.4", give: "SLVB", give_amount: "1.25" };
  it.each<[string, string | null, "swapped" | "refunded", string, string, string]>([
    ["a claim that arrived", "0.39998615", "swapped", "soon.selfSwap.endSwapped", "0.39998615", "LTC"],
    ["a refund that came back", "1.24999408", "refunded", "soon.selfSwap.endRefunded", "1.24999408", "SLVB"],
    // A record that never noted what arrived gives the locked amount only
    // with the words that say so.
    ["a claim whose arrival isn't known", null, "swapped", "soon.selfSwap.endSwappedUnknown", "0.4", "LTC"],
    ["a refund whose arrival isn't known", null, "refunded", "soon.selfSwap.endRefundedUnknown", "1.25", "SLVB"],
  ])("%s", (_, received, ending, key, amount, coin) => {
    expect(endingArrival({ ...swap, received }, ending)).toEqual({ key, amount, coin });
    expect(lookup("en", key)).toContain(key.endsWith("Unknown") ? "the amount that arrived is unknown" : "{1} {2}");
  });
});

// The approval gives the deadlines as "in about 11 hours" or "about 5:30 pm
// (in 11 hours)", the figure the review shows: its foot doesn't promise
// them as exact.
describe("the review's foot", () => {
  it.each<[LanguageCode, RegExp]>([
    ["en", /exact/i],
    ["es", /exact/i],
    ["pt-BR", /exat/i],
    ["ru", /точн/i],
    ["zh-CN", /确切/],
  ])("in %s calls the deadlines no more exact than the approval does", (code, exact) => {
    for (const key of ["soon.selfSwap.takerFoot", "soon.selfSwap.makerFoot"]) expect(lookup(code, key), key).not.toMatch(exact);
    expect(lookup(code, "soon.selfSwap.after12"), code).toContain("11");
  });
});
