// The Mine tab: the built-in miner on the processor and one graphics card,
// solo or through a pool (test networks only), the pool's payout link and
// holdings, connection cards for mining machines, the settings for the
// separate miner and, on regtest, test blocks made at once.
import { useState } from "react";
import type { MinerStatus, MiningPoolView, PoolLane, PoolLinkState } from "../contract/types";
import { useTexts } from "../i18n/I18n";
import { fixedNumber } from "../lib/numbers";
import { fullAmount, shortAmount } from "../lib/amount";
import { gpuStateKey, hashCount, mineHeadlineKey, mining, poolsToSend, problemPhrases, runningLaneKeys, speedKey, temperatureText, threadsHint, threadsToSend } from "../lib/earn";
import { client } from "../lib/transport";
import type { AppStatus } from "./records";
import { usePhrases } from "./Frame";
import { copyText, ErrorLine, Loading, useAction, useLoad } from "./ui";

interface Props {
  status: AppStatus;
  advanced: boolean;
  // The overview's minutes without a new block while the chain has stalled.
  noBlockMinutes?: number | null;
}

type T = (key: string, values?: Record<string, string | number>) => string;

function useHashes() {
  const { t, code } = useTexts();
  return (n: number) => {
    const h = hashCount(n, code);
    return h.key ? t(h.key, { 1: h.value }) : h.value;
  };
}

export function Mine({ status, advanced, noBlockMinutes = null }: Props) {
  const { t } = useTexts();
  if (status.mode === "light")
    return (
      <section className="mine">
        <h1 tabIndex={-1}>{t("earn.mine.earnByMining")}</h1>
        <p>{t("earn.mine.needsFullNode")}</p>
      </section>
    );
  return <MineFull status={status} advanced={advanced} noBlockMinutes={noBlockMinutes} />;
}

function MineFull({ status, advanced, noBlockMinutes = null }: Props) {
  const { t, el } = useTexts();
  const hashes = useHashes();
  const test = status.network !== "mainnet";
  const miner = useLoad(() => client.minerStatus(), 1000);
  const [way, setWay] = useState<"solo" | "pool">("solo");
  const pools = useLoad(async () => (test && way === "pool" ? await client.miningPools() : []), 30000, [test, way]);
  const [poolId, setPoolId] = useState<string | null>(null);
  const [threads, setThreads] = useState("");
  const [intensity, setIntensity] = useState<"low" | "medium" | "high">("medium");
  const [cpuTyped, setCpuTyped] = useState<string | null>(null);
  const [gpuTyped, setGpuTyped] = useState<string | null>(null);
  const [config, setConfig] = useState<string | null>(null);
  const [copied, setCopied] = useState<boolean | null>(null);
  const big = useAction();
  const lane = useAction();
  const other = useAction();

  const list = pools.data ?? [];
  const pool = way === "pool" && test ? (list.find((p) => p.id === poolId) ?? list[0] ?? null) : null;
  const sent = poolsToSend({ network: status.network, way, pool, cpuTyped, gpuTyped });

  const after = (s: MinerStatus | null | undefined) => {
    if (s !== undefined) miner.refresh();
  };
  const start = async () => {
    const n = advanced ? threadsToSend(threads, miner.data?.suggested_threads ?? null) : null;
    after(await big.run(() => client.minerStart(n, !advanced, sent.cpuPool, sent.gpuPool)));
  };
  const stop = async () => after(await big.run(() => client.minerStop()));

  return (
    <section className="mine">
      <h1 tabIndex={-1}>{t("earn.mine.title")}</h1>
      {miner.data === undefined && !miner.error ? (
        <p className="loading">{t("earn.mine.checking")}</p>
      ) : (
      <Loading load={miner}>
        {(s) => {
          const on = mining(s);
          const gpuUsed = s.gpu !== null || (!advanced && s.auto_gpu !== null);
          const hint = threadsHint(s.max_threads, s.suggested_threads ?? s.threads);
          return (
            <>
              <div className="card mine-main">
                <div className="mine-head">
                  <button
                    type="button"
                    className={on ? "big-round on" : "big-round"}
                    aria-label={on ? t("earn.mine.stopMining") : t("earn.mine.startMining")}
                    disabled={big.busy}
                    onClick={() => void (on ? stop() : start())}
                  >
                    {on ? t("earn.mine.stop") : t("earn.mine.start")}
                  </button>
                  <div>
                    <p className="headline" role="status">
                      {t(mineHeadlineKey(s))}
                    </p>
                    {runningLaneKeys(s).length > 0 && <p className="hint">{runningLaneKeys(s).map((k) => t(k)).join(" · ")}</p>}
                  </div>
                </div>
                <ErrorLine text={big.error} />
                <p>{gpuUsed ? t("earn.mine.usesBoth") : t("earn.mine.usesCpu")}</p>
                <StatusLines s={s} advanced={advanced} noBlockMinutes={noBlockMinutes} />
                {on && <Figures s={s} hashes={hashes} />}
                {!on && !advanced && s.auto_gpu !== null && <p className="hint">{t("earn.mine.usesBothNote")}</p>}
                <p className="hint">{t("earn.mine.whereCoinsAppear")}</p>
              </div>

              <div className="card">
                <h2>{t("earn.mine.howToMine")}</h2>
                <fieldset className="ways">
                  <label className="check">
                    <input type="radio" name="mine-way" checked={way === "pool"} onChange={() => setWay("pool")} />
                    <span>
                      {el("earn.mine.joinPool", { soon: test ? "" : <span className="tag">{t("earn.comingSoon")}</span> })}{" "}
                      <span className="hint">{t("earn.mine.joinPoolText")}</span>
                    </span>
                  </label>
                  <label className="check">
                    <input type="radio" name="mine-way" checked={way === "solo"} onChange={() => setWay("solo")} />
                    <span>
                      {t("earn.mine.mineSolo")} <span className="hint">{t("earn.mine.mineSoloText")}</span>
                    </span>
                  </label>
                </fieldset>
                {way === "pool" && !test && <p className="note">{t("earn.mine.poolsNotOpen")}</p>}
                {way === "pool" && test && (
                  <Loading load={pools}>{(l) => <PoolTable pools={l} chosen={pool?.id ?? null} choose={(id) => { setPoolId(id); setCpuTyped(null); setGpuTyped(null); }} />}</Loading>
                )}
                {way === "solo" && <p className="note">{test ? t("earn.mine.soloLuck") : t("earn.mine.soloLuckNoPools")}</p>}
              </div>

              {pool && <PayoutPanel pool={pool} />}
              {pool?.official && <Holdings />}

              {advanced && (
                <div className="card details">
                  <h2>{t("earn.mine.details")}</h2>
                  <label className="field">
                    {t("earn.mine.threadsLabel")}
                    <input inputMode="numeric" autoComplete="off" value={threads} onChange={(e) => setThreads(e.target.value)} />
                    <span className="hint">{t(hint.key, hint.values)}</span>
                  </label>
                  {s.gpus.length > 0 && (
                    <button
                      type="button"
                      disabled={lane.busy}
                      onClick={async () => {
                        if (s.running) after(await lane.run(() => client.minerStopCpu()));
                        else after(await lane.run(() => client.minerStart(threadsToSend(threads, s.suggested_threads), false, sent.cpuPool, sent.gpuPool)));
                      }}
                    >
                      {s.running ? t("earn.mine.stopCpu") : t("earn.mine.mineCpu")}
                    </button>
                  )}
                  {s.gpus.length > 0 && (
                    <>
                      <h3>{t("earn.mine.graphicsCard")}</h3>
                      <p className="hint">{t("earn.mine.gpuIntro")}</p>
                      {s.gpu === null && (
                        <label className="field inline">
                          {t("earn.mine.intensityLabel")}{" "}
                          <select value={intensity} onChange={(e) => setIntensity(e.target.value as "low" | "medium" | "high")}>
                            <option value="low">{t("earn.mine.intensityLow")}</option>
                            <option value="medium">{t("earn.mine.intensityMedium")}</option>
                            <option value="high">{t("earn.mine.intensityHigh")}</option>
                          </select>
                          <span className="hint">{t("earn.mine.intensityHint")}</span>
                        </label>
                      )}
                      <ul className="earn-lines">
                        {s.gpus.map((name, index) => {
                          const here = s.gpu?.index === index;
                          const busyOther = s.gpu !== null && !here;
                          const temp = here ? temperatureText(s.gpu?.temperature) : null;
                          return (
                            <li key={index}>
                              <button
                                type="button"
                                disabled={lane.busy || busyOther}
                                onClick={async () => {
                                  if (here) after(await lane.run(() => client.minerStopGpu()));
                                  else after(await lane.run(() => client.minerStartGpu(index, intensity, sent.gpuPool)));
                                }}
                              >
                                {here ? t("earn.mine.stopOn", { 1: name }) : busyOther ? t("earn.mine.mineOnStopOther", { 1: name }) : t("earn.mine.mineOn", { 1: name })}
                              </button>
                              {here && s.gpu && (
                                <p className="hint">
                                  {t("earn.mine.intensityIs", { 1: intensityName(s.gpu.intensity, t) })} ·{" "}
                                  {t("earn.mine.gpuTemperature", { 1: temp !== null ? `${temp} °C` : t("earn.mine.notReportedByDriver") })}
                                </p>
                              )}
                            </li>
                          );
                        })}
                      </ul>
                    </>
                  )}
                  {pool ? (
                    <>
                      <label className="field">
                        {t("earn.mine.cpuPoolLabel")}
                        <input className="mono" autoComplete="off" spellCheck={false} value={cpuTyped ?? pool.cpuUrl} onChange={(e) => setCpuTyped(e.target.value)} />
                      </label>
                      <label className="field">
                        {t("earn.mine.gpuPoolLabel")}
                        <input className="mono" autoComplete="off" spellCheck={false} value={gpuTyped ?? pool.gpuUrl} onChange={(e) => setGpuTyped(e.target.value)} />
                        <span className="hint">{t("earn.mine.poolHint")}</span>
                      </label>
                    </>
                  ) : (
                    <p>{t("earn.mine.againstNode")}</p>
                  )}
                  <ul className="earn-lines">
                    <li>{t("earn.mine.algorithm", { 1: s.algorithm })}</li>
                    {s.fast_mode !== null && <li>{s.fast_mode ? t("earn.mine.modeFast") : t("earn.mine.modeLowMemory")}</li>}
                    <li>
                      {t("earn.mine.cpuTemperatureIs", {
                        1: temperatureText(s.temperature) !== null ? `${temperatureText(s.temperature)} °C` : t("earn.mine.notReportedByComputer"),
                      })}
                    </li>
                    <li>{t("earn.mine.pausesOn")}</li>
                  </ul>
                  <h3>{t("earn.mine.otherComputer")}</h3>
                  <p className="hint">{t("earn.mine.otherComputerText")}</p>
                  <button
                    type="button"
                    disabled={other.busy}
                    onClick={async () => {
                      setCopied(null);
                      const text = await other.run(() => client.minerConfig(threadsToSend(threads, s.suggested_threads)));
                      if (text !== undefined) setConfig(text);
                    }}
                  >
                    {t("earn.mine.exportSettings")}
                  </button>
                  <ErrorLine text={other.error ?? lane.error} />
                  {config !== null && (
                    <div className="config">
                      <pre className="steps" data-testid="miner-config">
                        {config}
                      </pre>
                      <button type="button" onClick={async () => setCopied(await copyText(config))}>
                        {t("earn.mine.copySettings")}
                      </button>
                      {copied === true && <span className="ok"> {t("earn.mine.copied")}</span>}
                      {copied === false && <span className="error"> {t("earn.mine.copyFailed")}</span>}
                    </div>
                  )}
                </div>
              )}
              {pool && pool.asic.length > 0 && <MachineCards pool={pool} />}
            </>
          );
        }}
      </Loading>
      )}
    </section>
  );
}

function intensityName(i: string, t: T): string {
  return i === "low" ? t("earn.mine.intensityLow") : i === "high" ? t("earn.mine.intensityHigh") : t("earn.mine.intensityMedium");
}

// The lines under the headline: preparing, memory, pauses, the lane cap and
// problems.
function StatusLines({ s, advanced, noBlockMinutes }: { s: MinerStatus; advanced: boolean; noBlockMinutes: number | null }) {
  const { t, code } = useTexts();
  const { say } = usePhrases();
  const worded = (problem: MinerStatus["problem_phrase"]) => problemPhrases(problem, noBlockMinutes)?.map(say).join(" ") ?? null;
  const lines: Array<{ text: string; warn?: boolean }> = [];
  if (s.preparing || s.gpu?.preparing) lines.push({ text: t("earn.mine.preparing") });
  if (s.running && s.low_memory) {
    lines.push({
      text:
        s.memory_to_free_tenths !== null
          ? t("earn.mine.lowMemoryFree", { 1: fixedNumber(s.memory_to_free_tenths / 10, 1, code) })
          : t("earn.mine.lowMemoryNeeds", { 1: fixedNumber(s.fast_mode_needs_tenths / 10, 1, code) }),
    });
    if (s.suggested_threads !== null) lines.push({ text: t("earn.mine.threadsSuggestion", { 1: s.suggested_threads }) });
  }
  if (s.running && s.paused) {
    lines.push({ text: s.paused === "battery" ? t("earn.mine.pausedBattery") : s.paused === "hot" ? t("earn.mine.pausedHot") : t("earn.mine.paused") });
  }
  if (s.gpu?.paused === "hot") lines.push({ text: t("earn.mine.gpuHot") });
  if (s.gpu?.paused === "battery") lines.push({ text: t("earn.mine.gpuBattery") });
  const cpuCapped = s.running && s.capped;
  const gpuCapped = !!s.gpu?.capped;
  if (cpuCapped) lines.push({ text: t("earn.mine.atCap", { 1: t("earn.mine.laneCpu") }) });
  if (gpuCapped) lines.push({ text: t("earn.mine.atCap", { 1: t("earn.mine.laneGpu") }) });
  if (cpuCapped !== gpuCapped) {
    const otherMines = cpuCapped ? s.gpu !== null && s.gpu.paused === null : s.running && s.paused === null;
    const otherRoom = cpuCapped ? s.lane_room?.gpu === true && s.gpu === null && s.gpus.length > 0 : s.lane_room?.cpu === true && !s.running;
    if (otherMines) lines.push({ text: t("earn.mine.capOtherOn", { 1: t(cpuCapped ? "earn.mine.laneGpu" : "earn.mine.laneCpu") }) });
    else if (otherRoom)
      lines.push({
        text: cpuCapped
          ? t(advanced ? "earn.mine.capTryGpu" : "earn.mine.capTryGpuSimple")
          : t(advanced ? "earn.mine.capTryCpu" : "earn.mine.capTryCpuSimple"),
      });
    else lines.push({ text: t("earn.mine.capWait") });
  } else if (cpuCapped && gpuCapped) lines.push({ text: t("earn.mine.capWait") });
  if (s.votes_wait) lines.push({ text: say(s.votes_wait) });
  if (s.problem) lines.push({ text: worded(s.problem_phrase) ?? t("earn.mine.problem", { 1: s.problem }), warn: true });
  if (s.gpu?.problem) lines.push({ text: worded(s.gpu.problem_phrase) ?? t("earn.mine.gpuProblem", { 1: s.gpu.problem }), warn: true });
  if (!advanced && s.gpu && temperatureText(s.gpu.temperature) === null) lines.push({ text: t("earn.mine.gpuNoTempSimple"), warn: true });
  if (lines.length === 0) return null;
  return (
    <ul className="earn-lines status-lines">
      {lines.map((l, i) => (
        <li key={i} className={l.warn ? "warn" : undefined}>
          {l.text}
        </li>
      ))}
    </ul>
  );
}

function Figures({ s, hashes }: { s: MinerStatus; hashes(n: number): string }) {
  const { t } = useTexts();
  const cpuTemp = temperatureText(s.temperature);
  return (
    <div className="mine-figures" role="group" aria-label={t("earn.mine.miningNow")}>
      {s.running && (
        <ul className="earn-lines">
          <li>{t("earn.mine.usingThreads", { 1: s.threads, 2: s.max_threads })}</li>
          <li>
            {t(speedKey(s), { 1: hashes(s.tries_per_second) })} <span className="hint">{t("earn.mine.eachTry")}</span>
          </li>
          <li data-testid="blocks-found">{t("earn.mine.blocksFound", { 1: s.blocks_found })}</li>
          <li>
            {cpuTemp !== null ? t("earn.mine.cpuTemperature", { 1: cpuTemp }) : t("earn.mine.cpuTemperatureIs", { 1: t("earn.mine.notReportedByComputer") })}{" "}
            <span className="hint">{t("earn.mine.pausesAbove85")}</span>
          </li>
          {s.shares && <li>{t("earn.mine.shares", { 1: s.shares.accepted, 2: s.shares.rejected })}</li>}
        </ul>
      )}
      {s.gpu && (
        <ul className="earn-lines">
          <li>{t(gpuStateKey(s.gpu))}</li>
          <li>{t("earn.mine.gpuSpeed", { 1: hashes(s.gpu.tries_per_second) })}</li>
          <li>
            {t("earn.mine.gpuTemperature", {
              1: temperatureText(s.gpu.temperature) !== null ? `${temperatureText(s.gpu.temperature)} °C` : t("earn.mine.notReportedByDriver"),
            })}
          </li>
          {s.gpu.shares && <li>{t("earn.mine.shares", { 1: s.gpu.shares.accepted, 2: s.gpu.shares.rejected })}</li>}
          <li>{t("earn.mine.gpuBlocksFound", { 1: s.gpu.blocks_found })}</li>
        </ul>
      )}
    </div>
  );
}

// Basis points as a percent with two decimals.
const bp = (n: number | null, locale: string) => (n === null ? "–" : `${fixedNumber(n / 100, 2, locale)}%`);

function PoolTable({ pools, chosen, choose }: { pools: MiningPoolView[]; chosen: string | null; choose(id: string): void }) {
  const { t, code } = useTexts();
  const large = pools.find((p) => p.id === chosen && p.shareBp !== null && p.shareBp >= 2500);
  return (
    <div className="pools">
      <h3>{t("earn.mine.poolsYouCanJoin")}</h3>
      <div className="table-wrap">
        <table>
          <thead>
            <tr>
              <th scope="col">{t("earn.mine.colPool")}</th>
              <th scope="col">{t("earn.mine.colPower")}</th>
              <th scope="col">{t("earn.mine.colFee")}</th>
              <th scope="col">{t("earn.mine.colShare")}</th>
              <th scope="col">{t("earn.mine.colMiners")}</th>
              <th scope="col">{t("earn.mine.colMinPayout")}</th>
            </tr>
          </thead>
          <tbody>
            {pools.map((p) => (
              <tr key={p.id} aria-selected={p.id === chosen}>
                <td>
                  <button type="button" aria-pressed={p.id === chosen} onClick={() => choose(p.id)}>
                    {p.name}
                  </button>
                  <span className="hint"> {p.note}</span>
                </td>
                <td>
                  {p.cpuRate} · {p.gpuRate}
                </td>
                <td>{bp(p.feeBp, code)}</td>
                <td>{bp(p.shareBp, code)}</td>
                <td>{p.miners ?? "–"}</td>
                <td>{shortAmount(p.minPayout)} SLVB</td>
              </tr>
            ))}
          </tbody>
        </table>
      </div>
      {large && <p className="note">{t("earn.mine.largePool")}</p>}
      <p className="hint">{t("earn.mine.poolFees")}</p>
    </div>
  );
}

function linkLine(l: PoolLinkState, t: T): string {
  if (l.confirmed === null) return t("earn.asic.couldNotCheck");
  if (l.linked && !l.confirmed) return t("earn.asic.linkLost");
  if (l.linkedBtc && l.linkedLtc) return t("earn.asic.linkedBoth");
  if (l.linkedBtc) return t("earn.asic.linkedBtc");
  if (l.linkedLtc) return t("earn.asic.linkedLtc");
  return t("earn.asic.linkedNone");
}

// The pool's payout: its intro, what it pays, the mining address and the
// link of this wallet's Bitcoin and Litecoin payout addresses.
function PayoutPanel({ pool }: { pool: MiningPoolView }) {
  const { t } = useTexts();
  const address = useLoad(() => Promise.all([client.miningAddress(), client.poolLink()]), undefined, [pool.id]);
  const link = useAction();
  const [linked, setLinked] = useState<PoolLinkState | null>(null);
  const parents = [...new Set(pool.asic.map((l) => l.parent).filter((p): p is string => p !== null))];
  return (
    <div className="card payout">
      <h2>{t("earn.asic.getPaid")}</h2>
      <p>{t("earn.asic.intro", { 1: pool.name })}</p>
      <p className="hint">{parents.length > 0 ? t("earn.asic.earnsWithParent", { 1: parents.join(", ") }) : t("earn.asic.earnsSlvbOnly")}</p>
      {address.data === undefined && !address.error ? (
        <p className="loading">{t("earn.asic.gettingAddress")}</p>
      ) : (
        <Loading load={address}>
          {([mineTo, state]) => {
            const l = linked ?? state;
            const changedAddresses = (l.btc !== null && l.btc !== l.linkedBtc) || (l.ltc !== null && l.ltc !== l.linkedLtc);
            return (
              <>
                <p className="mono address" data-testid="mining-address">
                  {mineTo}
                </p>
                <p>{linkLine(l, t)}</p>
                {parents.includes("BTC") && <p className="hint">{t("earn.asic.btcTestnet4")}</p>}
                <p className="hint">{t("earn.asic.linkingExplained")}</p>
                {l.btc === null && l.ltc === null ? (
                  <p className="hint">{t("earn.asic.turnOnCoins")}</p>
                ) : (
                  (changedAddresses || !l.linked || l.confirmed === false) && (
                    <button
                      type="button"
                      disabled={link.busy}
                      onClick={async () => {
                        const r = await link.run(() => client.linkPoolAddresses());
                        if (r) setLinked(r);
                      }}
                    >
                      {l.linked ? t("earn.asic.linkNew") : t("earn.asic.link")}
                    </button>
                  )
                )}
                {link.busy && <p className="note">{t("earn.asic.waitingApproval")}</p>}
                {linked && !link.busy && <p className="ok">{t("earn.asic.linked")}</p>}
                <ErrorLine text={link.error} />
              </>
            );
          }}
        </Loading>
      )}
    </div>
  );
}

function Holdings() {
  const { t } = useTexts();
  const held = useLoad(() => client.poolHoldings(), 60000);
  const coins = held.data?.coins.filter((c) => c.any || !c.addressSet) ?? [];
  if (held.data === null || (held.data && coins.length === 0)) return null;
  return (
    <div className="card holdings">
      <h2>{t("earn.asic.heldTitle")}</h2>
      <p className="hint">{t("earn.asic.heldIntro")}</p>
      <Loading load={held}>
        {() => (
          <ul className="earn-lines">
            {coins.map((c) => (
              <li key={c.coin}>
                <strong>{c.coin}</strong>{" "}
                {c.any && (
                  <span>
                    {t("earn.asic.maturing", { 1: `${fullAmount(c.maturing)} ${c.coin}` })} · {t("earn.asic.owed", { 1: `${fullAmount(c.owed)} ${c.coin}` })} ·{" "}
                    {t("earn.asic.inPayout", { 1: `${fullAmount(c.inPayout)} ${c.coin}` })}
                  </span>
                )}
                {!c.addressSet && <span className="warn"> {t("earn.asic.noAddress", { 1: c.coin })}</span>}
                {c.coin === "BTC" && <span className="hint"> {t("earn.asic.paidOnTestnet4")}</span>}
              </li>
            ))}
          </ul>
        )}
      </Loading>
    </div>
  );
}

function splitUrl(url: string): { host: string; port: string } {
  const rest = url.replace(/^[a-z+]+:\/\//i, "");
  const at = rest.lastIndexOf(":");
  return at > 0 ? { host: rest.slice(0, at), port: rest.slice(at + 1) } : { host: rest, port: "" };
}

function CopyField({ label, value }: { label: string; value: string }) {
  const { t } = useTexts();
  const [copied, setCopied] = useState<boolean | null>(null);
  return (
    <div className="copy-field">
      <dt>{label}</dt>
      <dd>
        <span className="mono">{value}</span>{" "}
        <button type="button" aria-label={t("earn.asic.copyThe", { 1: label.toLowerCase() })} onClick={async () => setCopied(await copyText(value))}>
          {t("earn.asic.copy")}
        </button>
        {copied === true && <span className="ok"> {t("earn.asic.copied")}</span>}
        {copied === false && <span className="error"> {t("earn.asic.copyFailed")}</span>}
      </dd>
    </div>
  );
}

function MachineCards({ pool }: { pool: MiningPoolView }) {
  const { t } = useTexts();
  const address = useLoad(() => client.miningAddress(), undefined, [pool.id]);
  const [machine, setMachine] = useState("rig1");
  const name = machine.replace(/[^A-Za-z0-9]/g, "").slice(0, 32) || "rig1";
  return (
    <div className="card machines">
      <h2>{t("earn.asic.title")}</h2>
      <label className="field">
        {t("earn.asic.machineName")}
        <input autoComplete="off" maxLength={32} value={machine} onChange={(e) => setMachine(e.target.value)} />
        <span className="hint">{t("earn.asic.machineNameHint")}</span>
      </label>
      {pool.asic.map((lane: PoolLane) => {
        const known = lane.algo === "sha256d" || lane.algo === "scrypt";
        const { host, port } = splitUrl(lane.url);
        return (
          <div key={lane.algo} className="card machine">
            <h3>{known ? t(`earn.asic.lanes.${lane.algo}.title`) : lane.algo}</h3>
            {known && <p className="hint">{t("earn.asic.examplesSentence", { 1: t(`earn.asic.lanes.${lane.algo}.examples`) })}</p>}
            {lane.parent && <p>{t("earn.asic.mergedWith", { 1: lane.parent })}</p>}
            <dl className="earn-figures" aria-label={t("earn.asic.detailsLabel")}>
              <CopyField label={t("earn.asic.poolAddress")} value={`${host}${port ? ":" + port : ""}`} />
              {address.data !== undefined && <CopyField label={t("earn.asic.worker")} value={`${address.data}.${name}`} />}
              <dt>{t("earn.asic.password")}</dt>
              <dd>{lane.parent ? t("earn.asic.passwordAnythingParent", { 1: lane.parent }) : t("earn.asic.passwordAnything")}</dd>
              <dt>{t("earn.asic.startingDifficulty")}</dt>
              <dd>
                {lane.startDifficulty} <span className="hint">{t("earn.asic.startingDifficultyHint")}</span>
              </dd>
              <dt>{t("earn.asic.poolPower")}</dt>
              <dd>{lane.rate}</dd>
            </dl>
            <p className="hint">{t("earn.asic.workerHint")}</p>
            <ul className="earn-lines hint">
              <li>
                {t("earn.asic.protocol")}
                {lane.algo === "scrypt" ? ` · ${t("earn.asic.litecoinUnits")}` : ""}
              </li>
              <li>{t("earn.asic.lowestDifficulty", { 1: lane.minDifficulty })}</li>
              <li>{t("earn.asic.difficultyAim")}</li>
              {lane.algo === "sha256d" && <li>{t("earn.asic.versionRolling")}</li>}
              <li>{t("earn.asic.extranonce")}</li>
              {lane.parent && <li>{t("earn.asic.mergedMining", { 1: lane.parent })}</li>}
            </ul>
          </div>
        );
      })}
      <ErrorLine text={address.error} />
    </div>
  );
}
