import { describe, expect, it } from "vitest";
import type { GpuLaneStatus, MinerStatus } from "../contract/types";
import { lookup } from "../i18n/I18n";
import type { LanguageCode } from "../i18n/languages";
import { blocksDuration, capNote, threadsHint, gpuStateKey, secondsDuration, hashCount, helperFill, mineHeadlineKey, poolsToSend, problemPhrases, rateFigure, runningLaneKeys, rateKnown, speedKey, temperatureText, threadsArg, threadsToSend, unstakeNote, votingNoteKind, yearlyEstimate } from "./earn";
import { sayPhrase, type Phrase } from "./frame";

describe("durations from block counts", () => {
  it.each([
    [0, "earn.stake.aboutAMinute", undefined],
    [1, "earn.stake.aboutAMinute", undefined],
    [2, "earn.stake.aboutMinutes", 2],
    [89, "earn.stake.aboutMinutes", 89],
    [90, "earn.stake.aboutHours", 2],
    [149, "earn.stake.aboutHours", 2],
    [150, "earn.stake.aboutHours", 3],
    [1199, "earn.stake.aboutHours", 20],
    [1200, "earn.stake.aboutADay", undefined],
    [2159, "earn.stake.aboutADay", undefined],
    [2160, "earn.stake.aboutDays", 2],
    [20160, "earn.stake.aboutDays", 14],
  ])("%i blocks read %s %s", (blocks, key, count) => {
    expect(blocksDuration(blocks)).toEqual(count === undefined ? { key } : { key, count });
  });
});

// Waits counted in blocks, said from the seconds the network's block time
// gives them: a regtest plan's few dozen blocks read in minutes or hours,
// never as "less than a day".
describe("waits in seconds", () => {
  it.each([
    [0, "en", "about a minute"],
    [89, "en", "about a minute"],
    [90, "en", "about 2 minutes"],
    [4 * 60, "en", "about 4 minutes"],
    [62 * 60, "en", "about 62 minutes"],
    [89 * 60 + 29, "en", "about 89 minutes"],
    [90 * 60, "en", "about 2 hours"],
    [1199 * 60, "en", "about 20 hours"],
    [1200 * 60, "en", "about a day"],
    [3 * 86400 + 3600, "en", "about 3 days"],
    [31536000, "en", "about 365 days"],
    [4 * 60, "ru", "около 4 минут"],
    [3 * 86400, "zh-CN", "约 3 天"],
  ])("%i seconds read in %s as %s", (seconds, lang, words) => {
    const d = secondsDuration(seconds);
    const code = lang as LanguageCode;
    expect(lookup(code, d.key, d.count === undefined ? {} : { 1: d.count })).toBe(words);
  });

  it("matches the block steps at one block a minute", () => {
    for (const blocks of [0, 1, 2, 45, 89, 90, 149, 150, 1199, 1200, 2159, 2160, 20160]) expect(secondsDuration(blocks * 60)).toEqual(blocksDuration(blocks));
  });
});

describe("a helper's fill", () => {
  it.each([
    ["85 of 100 is nearly full", "85", "100", true, { full: false, percent: 85, nearly: true }],
    ["84.99 of 100 is not yet", "84.99", "100", true, { full: false, percent: 84, nearly: false }],
    ["no cap reads as 100 %", "0", "0", true, { full: false, percent: 100, nearly: true }],
    ["half", "50000.5", "100001", true, { full: false, percent: 50, nearly: false }],
    ["not open is full whatever its figures", "1", "100", false, { full: true }],
  ] as const)("%s", (_, claimed, cap, open, want) => {
    expect(helperFill(claimed, cap, open)).toEqual(want);
  });
});

describe("a stake's yearly estimate", () => {
  it.each([
    ["1,000 at 4.00 once it counts", "1000", "4.00", true, "40.00"],
    ["1,000 at 4.00 before it counts", "1000", "4.00", false, null],
    ["no rate yet", "1000", "0.00", true, null],
    ["cut to cents", "0.12345678", "3.33", true, "0.00"],
    ["cents kept", "123.45678901", "5.25", true, "6.48"],
    ["large amounts stay exact", "21000000.00000001", "12.34", true, "2591400.00"],
  ] as const)("%s", (_, amount, rate, counts, want) => {
    expect(yearlyEstimate(amount, rate, counts)).toBe(want);
  });

  it("knows a rate only above zero", () => {
    expect(["0.00", "0", "", "0.01", "4.00"].map(rateKnown)).toEqual([false, false, false, true, true]);
  });
});

describe("the rate, as every place reads it", () => {
  // "Not paying yet" is said only while voting is known to be off: with
  // voting on (or not known) and no rate told, the rate is not known.
  it.each([
    ["a rate told", "4.00", true, "rate", "earn.stake.changesWithStake"],
    ["voting off", "0.00", false, "notPaying", "earn.stake.startsWithVoting"],
    ["voting on, no rate told", "0.00", true, "notKnown", "earn.stake.rateNotKnownVoting"],
    ["nothing known", "0.00", null, "notKnown", null],
  ] as const)("%s", (_, apr_percent, voting_active, kind, hint) => {
    expect(rateFigure({ apr_percent, voting_active })).toEqual({ kind, hint });
  });
});

describe("what an unstake ends", () => {
  const drawn = { unstaked_earns_until: 69, unstaked_earns_blocks: 14 };
  it.each([
    ["still drawn and voted for", drawn, true, true, { key: "earn.stake.unstakeKeepsEarning", until: 69, blocks: 14 }],
    ["still drawn, nothing votes for it", drawn, false, true, { key: "earn.stake.unstakeNote" }],
    ["in no snapshot ahead", { unstaked_earns_until: 0, unstaked_earns_blocks: 0 }, true, true, { key: "earn.stake.unstakeNote" }],
    // Light mode without the nodes' figures: a helper's stake is not said to stop at once.
    ["voted for, voting not known", { unstaked_earns_until: 0, unstaked_earns_blocks: 0 }, true, null, { key: "earn.stake.unstakeNoteUnknown" }],
    ["nothing votes for it, voting not known", { unstaked_earns_until: 0, unstaked_earns_blocks: 0 }, false, null, { key: "earn.stake.unstakeNote" }],
  ] as const)("%s", (_, stake, votedFor, voting, want) => {
    expect(unstakeNote(stake, votedFor, voting)).toEqual(want);
  });
});

describe("hash counts", () => {
  it.each([
    [0, null, "0"],
    [9999, null, "9,999"],
    [10000, "earn.mine.thousand", "10"],
    [12_499, "earn.mine.thousand", "12"],
    [999_499, "earn.mine.thousand", "999"],
    // Rounding up to a thousand thousand reads as a million.
    [999_500, "earn.mine.million", "1.0"],
    [1_000_000, "earn.mine.million", "1.0"],
    [1_250_000, "earn.mine.million", "1.3"],
    [999_960_000, "earn.mine.billion", "1.0"],
    [2_345_000_000, "earn.mine.billion", "2.3"],
  ])("%i reads %s %s", (n, key, value) => {
    expect(hashCount(n)).toEqual({ key, value });
  });
});

describe("temperatures", () => {
  it.each([
    [null, null],
    [undefined, null],
    [Number.NaN, null],
    [Number.POSITIVE_INFINITY, null],
    [63.4, "63"],
    [63.5, "64"],
    [0, "0"],
  ])("%s shows %s", (t, want) => {
    expect(temperatureText(t)).toBe(want);
  });
});

describe("the threads box", () => {
  it.each([
    ["", null],
    ["0", null],
    ["abc", null],
    ["-2", null],
    ["2.5", null],
    ["1e3", null],
    ["99999999999999999999", null],
    ["4", 4],
    [" 12 ", 12],
  ])("%j sends %s", (text, want) => {
    expect(threadsArg(text)).toBe(want);
  });

  // Its hint says what an empty box gives: the suggestion, when there is one.
  it.each([
    ["", 15, 15],
    ["", null, null],
    ["x", 15, 15],
    ["4", 15, 4],
  ] as const)("%j with the suggestion %s starts %s", (text, suggested, want) => {
    expect(threadsToSend(text, suggested)).toBe(want);
  });
});

describe("pools sent with a start", () => {
  const pool = { cpuUrl: "stratum+tcp://pool:3333", gpuUrl: "stratum+tcp://pool:4444" };
  it.each([
    ["never on the main network", { network: "mainnet", way: "pool", pool, cpuTyped: "x", gpuTyped: "y" }, null, null],
    ["none when solo", { network: "testnet", way: "solo", pool, cpuTyped: null, gpuTyped: null }, null, null],
    ["the chosen pool's when untouched", { network: "testnet", way: "pool", pool, cpuTyped: null, gpuTyped: null }, pool.cpuUrl, pool.gpuUrl],
    ["typed ones first", { network: "regtest", way: "pool", pool, cpuTyped: " stratum+tcp://mine:1 ", gpuTyped: null }, "stratum+tcp://mine:1", pool.gpuUrl],
    ["an emptied box sends none", { network: "regtest", way: "pool", pool, cpuTyped: "", gpuTyped: "" }, null, null],
    ["no pool listed", { network: "testnet", way: "pool", pool: null, cpuTyped: null, gpuTyped: null }, null, null],
  ] as const)("%s", (_, choice, cpuPool, gpuPool) => {
    expect(poolsToSend(choice)).toEqual({ cpuPool, gpuPool });
  });
});

const idle: MinerStatus = {
  running: false, cpu: false, threads: 1, max_threads: 4, tries_per_second: 0, blocks_found: 0, paused: null, temperature: null,
  problem: null, lanes: [], algorithm: "RandomX", preparing: false, fast_mode: null, low_memory: false, memory_to_free_tenths: null,
  fast_mode_needs_tenths: 28, suggested_threads: null, capped: false, lane_room: null, gpus: [], auto_gpu: null, gpu: null, shares: null,
  problem_phrase: null, votes_wait: null,
};
const card: GpuLaneStatus = {
  index: 0, intensity: "medium", device: "Card", tries_per_second: 5, blocks_found: 0, problem: null, temperature: null,
  paused: null, shares: null, preparing: false, capped: false,
};

describe("the graphics card's state, first that applies", () => {
  it.each([
    ["hot before all", { paused: "hot", capped: true, preparing: true, problem: "x" }, "hot"],
    ["battery", { paused: "battery", capped: true }, "battery"],
    ["paused for the user", { paused: "user" }, "paused"],
    ["capped before preparing", { capped: true, preparing: true }, "capped"],
    ["preparing before a problem", { preparing: true, problem: "x" }, "dag"],
    ["a problem", { problem: "x", tries_per_second: 0 }, "problem"],
    ["no tries yet", { tries_per_second: 0 }, "waiting"],
    ["mining", {}, "mining"],
  ] as const)("%s", (_, change, state) => {
    expect(gpuStateKey({ ...card, ...change })).toBe(`earn.mine.gpuStates.${state}`);
  });
});

describe("the mining headline", () => {
  const on = { ...idle, running: true, cpu: true };
  it.each([
    ["nothing mines", idle, "miningOff"],
    ["the processor mines", on, "miningOn"],
    ["only the card mines", { ...idle, gpu: card }, "miningOn"],
    ["one part capped, the other preparing", { ...on, capped: true, gpu: { ...card, preparing: true } }, "pausedCap"],
    ["one part capped, the other mining", { ...on, capped: true, gpu: card }, "miningOn"],
    ["paused for heat", { ...on, paused: "hot" }, "pausedHeadline"],
    ["paused card, mining processor", { ...on, gpu: { ...card, paused: "battery" } }, "pausedHeadline"],
    ["all preparing", { ...on, preparing: true, gpu: { ...card, preparing: true } }, "preparingHeadline"],
    ["one preparing", { ...on, preparing: true, gpu: card }, "miningOn"],
    ["a pool that refuses the connection", { ...on, problem: "couldn't connect to the pool" }, "problemHeadline"],
    ["a problem while still trying", { ...on, problem: "x", tries_per_second: 40 }, "miningOn"],
    ["a stuck processor, a mining card", { ...on, problem: "x", gpu: card }, "miningOn"],
    ["both stuck", { ...on, problem: "x", gpu: { ...card, problem: "y", tries_per_second: 0 } }, "problemHeadline"],
    ["waiting for stake votes is no problem", { ...on, votes_wait: { key: "earn.mine.waitingForVotes", values: { 1: 1, 2: 3 } } }, "waitingHeadline"],
    ["a card waiting for votes, the processor too", { ...on, votes_wait: { key: "earn.mine.waitingForVotes", values: { 1: 0, 2: 3 } }, gpu: { ...card, tries_per_second: 0 } }, "waitingHeadline"],
    ["preparing before waiting", { ...on, preparing: true, votes_wait: { key: "earn.mine.waitingForVotes", values: { 1: 0, 2: 3 } } }, "preparingHeadline"],
  ] as const)("%s", (_, status, key) => {
    expect(mineHeadlineKey(status as MinerStatus)).toBe(`earn.mine.${key}`);
  });
});

// The running lanes are named by their keys, so a Russian page says them in
// Russian (the status's `lanes` are the core's English).
describe("the running lanes", () => {
  const gpu = { capped: false, paused: null, preparing: false, problem: null, tries_per_second: 1 };
  it.each([
    ["nothing runs", { running: false, cpu: false, gpu: null }, []],
    ["the processor", { running: true, cpu: true, gpu: null }, ["Майнинг на процессоре"]],
    ["the card only", { running: true, cpu: false, gpu }, ["Майнинг на видеокарте"]],
    ["both, the processor first", { running: true, cpu: true, gpu }, ["Майнинг на процессоре", "Майнинг на видеокарте"]],
  ])("%s", (_, status, said) => {
    const keys = runningLaneKeys({ ...status, lanes: ["CPU mining"] } as unknown as MinerStatus);
    expect(keys.map((k) => lookup("ru", k, {}))).toEqual(said);
  });
});

describe("the voting note, first that applies", () => {
  const base = { can_stake: true, voting_active: false, blocks_until_voting: 0, votes_cast: 0 };
  it.each([
    ["light mode", { ...base }, false, "light"],
    ["staking not possible here", { ...base, can_stake: false }, true, "light"],
    ["not known", { ...base, voting_active: null }, true, "unknown"],
    ["on", { ...base, voting_active: true, votes_cast: 4 }, true, "on"],
    ["the start ahead", { ...base, blocks_until_voting: 30 }, true, "start"],
    ["stopped after this wallet's stakes voted", { ...base, votes_cast: 12 }, true, "stopped"],
    ["never started", { ...base }, true, "notStarted"],
  ] as const)("%s", (_, s, full, kind) => {
    expect(votingNoteKind(s, full)).toBe(kind);
  });
});

describe("the speed line", () => {
  it.each([
    ["a whole count", { tries_per_second: 40, blocks_found: 3 }, "earn.mine.speed"],
    ["nothing tried yet", { tries_per_second: 0, blocks_found: 0 }, "earn.mine.speed"],
    ["blocks found with fewer than one try a second", { tries_per_second: 0, blocks_found: 12 }, "earn.mine.speedUnderOne"],
  ] as const)("%s", (_, s, key) => {
    expect(speedKey(s)).toBe(key);
  });
});

describe("the node's refusal of the miner's templates", () => {
  const say = (code: LanguageCode) => (p: Phrase) => sayPhrase(p, code, (key, values) => lookup(code, key, values));
  const vote = { key: "earn.mine.templateRefused", values: { 1: { key: "earn.mine.rules.voteSignature" } } };

  it("is worded only when the program sent its words", () => {
    expect(problemPhrases(null, 36)).toBeNull();
    expect(problemPhrases(vote, null)).toEqual([vote]);
    expect(problemPhrases(vote, 150)).toEqual([vote, { key: "earn.mine.noBlockFor", values: { 1: { key: "main.sync.hours", values: { 1: 2 } } } }]);
  });

  it.each([
    ["en", "Mining is stopped: your node's block check refused the block it made to mine on, because a stakers' vote in it has a signature that doesn't check out. It keeps trying. The network has had no new block for 36 minutes."],
    ["es", "La minería está detenida: la comprobación de bloques de tu nodo rechazó el bloque que preparó para minar, porque un voto de los stakers que lleva tiene una firma que no es válida. Lo sigue intentando. La red lleva 36 minutos sin ningún bloque nuevo."],
    ["pt-BR", "A mineração está parada: a verificação de blocos do seu nó recusou o bloco que ele montou para minerar, porque um voto dos stakers que ele traz tem uma assinatura que não confere. Ele continua tentando. A rede está há 36 minutos sem nenhum bloco novo."],
    ["ru", "Майнинг остановлен: проверка блоков вашего узла отклонила блок, собранный для майнинга, потому что в нём есть голос стейкера с неверной подписью. Узел продолжает попытки. В сети нет нового блока уже 36 минут."],
    ["zh-CN", "挖矿已停止：您的节点检查了它为挖矿准备的区块并拒绝了它，因为其中一张质押者投票的签名无效。它会继续尝试。 网络已有 36 分钟没有新区块。"],
  ] as Array<[LanguageCode, string]>)("reads in %s", (code, want) => {
    expect(problemPhrases(vote, 36)!.map(say(code)).join(" ")).toBe(want);
  });

  it("names another broken rule by its own sentence", () => {
    const other = { key: "earn.mine.templateRefused", values: { 1: { key: "earn.mine.rules.other", values: { 1: "block is empty" } } } };
    expect(problemPhrases(other, null)!.map(say("en")).join(" ")).toBe(
      "Mining is stopped: your node's block check refused the block it made to mine on, because it breaks a rule of the network (block is empty). It keeps trying.",
    );
  });
});

describe("the helper set-up's cap note", () => {
  // A cap of 0 (no stake counts yet) is told without a figure, never as
  // "at most 0 SLVB" above the self-stake the same screen asks for.
  it.each([
    ["en", "250000.5", /^A helper carries at most 250,000\.50 SLVB of stake in all/],
    ["en", "0", /^A helper carries at most a share of everything staked on the network/],
    ["es", "0", /^Un ayudante lleva como máximo una parte de todo/],
    ["ru", "0", /^Помощник может нести не больше доли/],
  ] as const)("%s, cap %s", (code, cap, text) => {
    const note = capNote(cap);
    const said = lookup(code, note.key, note.values);
    expect(said).toMatch(text);
    expect(said).not.toMatch(/ 0 SLVB/);
  });
});

describe("the threads box's hint", () => {
  // An empty box that takes every thread says "all", not that it keeps the
  // computer comfortable.
  it.each([
    ["en", 7, 7, "1 to 7. Leave empty to use all 7."],
    ["en", 8, 4, "1 to 8. Leave empty for 4, which keeps the computer comfortable to use."],
    ["es", 7, 7, "De 1 a 7. Déjalo vacío para usar los 7."],
    ["ru", 7, 9, "От 1 до 7. Оставьте пустым, чтобы использовать все 7."],
  ] as const)("%s, %d threads, %d when empty", (code, max, empty, text) => {
    const h = threadsHint(max, empty);
    expect(lookup(code, h.key, h.values)).toBe(text);
  });
});
