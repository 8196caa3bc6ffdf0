// The inheritance plan: the owner's card in Settings, the heir's side, the
// confirmation of a prepared move and the Home reminder.
import { useEffect, useState, type FormEvent, type ReactNode } from "react";
import type { ClaimView, InheritanceInfo, PlanView, SendPreview, StakingPreview } from "../contract/types";
import { useTexts } from "../i18n/I18n";
import { usePhrases } from "./Frame";
import { fullAmount, isZeroAmount } from "../lib/amount";
import { client } from "../lib/transport";
import { NAME_LIMIT } from "../lib/pieces";
import { secondsDuration } from "../lib/earn";
import { copyText, ErrorLine, Loading, Slvb, useAction, useLoad } from "./ui";

export type MoveKind = "start" | "refresh" | "end" | "leftovers" | "claim" | "unstake";

// A prepared move waiting for its confirmation.
export interface Move {
  kind: MoveKind;
  amount: string;
  fee: string;
  highFee: boolean;
  cancelsDropped: boolean;
  // The wait shown in the start and unstake sentences, when known.
  wait: string | null;
}

export function moveOfSend(kind: MoveKind, p: SendPreview, wait: string | null = null): Move {
  return { kind, amount: p.amount, fee: p.fee, highFee: p.high_fee, cancelsDropped: p.cancels_dropped, wait };
}

export function moveOfStaking(p: StakingPreview, wait: string | null): Move {
  return { kind: "unstake", amount: p.amount, fee: p.fee, highFee: false, cancelsDropped: false, wait };
}

// A wait in seconds at the network's block time: "about a minute",
// "about 4 minutes", "about 3 hours", "about 3 days".
export function useWait() {
  const { t } = useTexts();
  return (seconds: number) => {
    const d = secondsDuration(seconds);
    return d.count === undefined ? t(d.key) : t(d.key, { 1: d.count });
  };
}

// The card that replaces a view while a prepared move waits: confirming
// sends it, going back drops it (the staking one for an unstake).
export function MoveConfirm({ move, sent, back }: { move: Move; sent(): void; back(): void }) {
  const { t } = useTexts();
  const action = useAction();
  const wait = move.wait ?? t("setup.inheritance.wholeWait");
  const sentence =
    move.kind === "start"
      ? t("setup.inheritance.startSentence", { 1: wait })
      : move.kind === "unstake"
        ? t("setup.inheritance.unstakeSentence", { 1: wait })
        : t(`setup.inheritance.sentences.${move.kind}`);
  const confirm = async () => {
    const r = await action.run(() => client.confirmMove(move.kind));
    if (r !== undefined) sent();
  };
  const goBack = () => {
    void (move.kind === "unstake" ? client.cancelStaking() : client.cancelSend()).catch(() => undefined);
    back();
  };
  return (
    <div className="card step move" role="group" aria-label={t(`setup.inheritance.titles.${move.kind}`)}>
      <h3>{t(`setup.inheritance.titles.${move.kind}`)}</h3>
      <p className="big">
        <Slvb amount={move.amount} />
      </p>
      <p>{sentence}</p>
      <p>{t("setup.inheritance.networkFee", { amount: `${fullAmount(move.fee)} SLVB` })}</p>
      {move.highFee && (
        <p className="warn" role="alert">
          {t("setup.inheritance.highFee")}
        </p>
      )}
      {move.cancelsDropped && <p className="note">{t("setup.inheritance.cancelsDropped")}</p>}
      <p className="hint">{move.kind === "unstake" ? t("common.approveMoveHint") : t("common.approveHint")}</p>
      <ErrorLine text={action.error} />
      <div className="actions">
        <button type="button" onClick={goBack} disabled={action.busy}>
          {t("setup.inheritance.goBack")}
        </button>
        <button type="button" className="primary" onClick={confirm} disabled={action.busy}>
          {action.busy ? t("setup.inheritance.working") : t(`setup.inheritance.buttons.${move.kind}`)}
        </button>
      </div>
    </div>
  );
}

// Where a move was asked: its review, error and sent line show there (a
// claim's by its own Claim button).
type Where = "form" | "plan" | "leftovers" | "top" | `claim-${number}`;

// The claim a move was asked for, if any.
function claimOf(where: Where): number | null {
  return where.startsWith("claim-") ? Number(where.slice("claim-".length)) : null;
}

// What one claim shows of the move asked for it.
interface ClaimStep {
  move: Move | null;
  sent: boolean;
  error: ReactNode;
  done(): void;
  back(): void;
}

export function InheritanceCard() {
  const { t, el } = useTexts();
  const load = useLoad(() => client.inheritanceInfo());
  const [move, setMove] = useState<Move | null>(null);
  const [sentLine, setSentLine] = useState(false);
  const [where, setWhere] = useState<Where>("top");
  const [planForm, setPlanForm] = useState(false);
  const prep = useAction();

  // Prepares a move; its failure shows beside the control that asked.
  const prepareAt = async (at: Where, call: () => Promise<Move>) => {
    setWhere(at);
    setSentLine(false);
    const m = await prep.run(call);
    if (m !== undefined) setMove(m);
  };
  const errorAt = (at: Where) => (where === at ? <ErrorLine text={prep.error} /> : null);
  const claimAt = claimOf(where);
  const sentMove = () => {
    setMove(null);
    setPlanForm(false);
    setSentLine(true);
    load.refresh();
  };
  const claimStep = (index: number): ClaimStep | null =>
    claimAt === index ? { move, sent: sentLine, error: errorAt(where), done: sentMove, back: () => setMove(null) } : null;

  return (
    <section className="card inheritance" aria-labelledby="inheritance-title">
      <h2 id="inheritance-title">{t("setup.inheritance.title")}</h2>
      <p>{t("setup.inheritance.intro")}</p>
      <Loading load={load}>
        {(info: InheritanceInfo) =>
          move && claimAt === null ? (
            <MoveConfirm move={move} sent={sentMove} back={() => setMove(null)} />
          ) : (
            <>
              {sentLine && (claimAt === null || !info.claims.some((c) => c.index === claimAt)) && (
                <p className="ok" role="status">
                  {t("setup.inheritance.sent")}
                </p>
              )}
              {errorAt("top")}
              {info.plan === null ? (
                planForm ? (
                  <PlanForm info={info} busy={prep.busy} error={errorAt("form")} prepare={(call) => prepareAt("form", call)} />
                ) : (
                  <button type="button" className="primary" onClick={() => setPlanForm(true)}>
                    {t("setup.inheritance.setUp")}
                  </button>
                )
              ) : (
                <Plan plan={info.plan} busy={prep.busy} error={errorAt("plan")} prepare={(call) => prepareAt("plan", call)} />
              )}
              {info.has_leftovers && (
                <div className="leftovers">
                  <p>{el("setup.inheritance.leftovers", { amount: <Slvb amount={info.leftovers} /> })}</p>
                  <button type="button" disabled={prep.busy} onClick={() => void prepareAt("leftovers", async () => moveOfSend("leftovers", await client.prepareMoveLeftovers()))}>
                    {t("setup.inheritance.buttons.leftovers")}
                  </button>
                  {errorAt("leftovers")}
                </div>
              )}
              <h3>{t("setup.inheritance.coverageTitle")}</h3>
              <ul className="coverage" aria-label={t("setup.inheritance.coverageLabel")}>
                {(
                  [
                    ["coverageSlvbName", "coverageSlvb"],
                    ["coverageSoonName", "coverageSoon"],
                    ["coverageNeverName", "coverageNever"],
                  ] as const
                ).map(([name, text]) => (
                  <li key={name}>{el(`setup.inheritance.${text}`, { coin: <strong>{t(`setup.inheritance.${name}`)}</strong> })}</li>
                ))}
              </ul>
              <HeirSide
                info={info}
                reload={load.refresh}
                busy={prep.busy}
                prepareClaim={(index, call) => prepareAt(`claim-${index}`, call)}
                claimStep={claimStep}
              />
            </>
          )
        }
      </Loading>
    </section>
  );
}

function PlanForm({ info, busy, error, prepare }: { info: InheritanceInfo; busy: boolean; error: React.ReactNode; prepare(call: () => Promise<Move>): void }) {
  const { t } = useTexts();
  const { say } = usePhrases();
  const [code, setCode] = useState("");
  const [wait, setWait] = useState(info.default_wait);
  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (code.trim() === "") return;
    const label = info.wait_choices.find((c) => c.blocks === wait)?.label ?? null;
    prepare(async () => moveOfSend("start", await client.preparePlan(code.trim(), wait), label));
  };
  return (
    <form className="plan-form" onSubmit={submit}>
      <div className="warn-block" role="note">
        <p>
          <strong>{t("setup.inheritance.beforeYouStart")}</strong>
        </p>
        <ul>
          <li>
            <strong>{t("setup.inheritance.untouchedWarning")}</strong>
          </li>
          <li>{t("setup.inheritance.onlyStillHere")}</li>
          <li>{t("setup.inheritance.stakedDuring")}</li>
          <li>{t("setup.inheritance.stakedBefore")}</li>
          <li>{t("setup.inheritance.letterNoSecret")}</li>
        </ul>
      </div>
      <label className="field">
        {t("setup.inheritance.heirCode")}
        <input className="mono" autoComplete="off" spellCheck={false} value={code} onChange={(e) => setCode(e.target.value)} />
        <span className="hint">{t("setup.inheritance.heirCodeHint")}</span>
      </label>
      <fieldset>
        <legend>{t("setup.inheritance.howLong")}</legend>
        {info.wait_choices.map((c) => (
          <label key={c.blocks} className="check">
            <input type="radio" name="wait" checked={wait === c.blocks} onChange={() => setWait(c.blocks)} />
            {say(c.label_phrase)}
          </label>
        ))}
      </fieldset>
      {error}
      <button type="submit" className="primary" disabled={code.trim() === "" || busy}>
        {t("setup.inheritance.review")}
      </button>
    </form>
  );
}

function Plan({ plan, busy, error, prepare }: { plan: PlanView; busy: boolean; error: React.ReactNode; prepare(call: () => Promise<Move>): void }) {
  const { t, el } = useTexts();
  const { say } = usePhrases();
  if (!plan.confirmed) return <p className="note">{t("setup.inheritance.beingSetUp")}</p>;
  const wait = useWait();
  const when = plan.claimable_now
    ? t("setup.inheritance.claimSomeNow")
    : plan.seconds_until_claimable !== null && plan.seconds_until_claimable > 0
      ? t("setup.inheritance.firstTakenIn", { 1: wait(plan.seconds_until_claimable) })
      : "";
  const unstakeIn = plan.stake_seconds_until_claimable !== null && plan.stake_seconds_until_claimable > 0 ? t("setup.inheritance.heirUnstakeIn", { 1: wait(plan.stake_seconds_until_claimable) }) : "";
  const amount = (a: string) => ({ amount: <Slvb amount={a} /> });
  return (
    <div className="plan">
      <p className="big">{el("setup.inheritance.inThePlan", amount(plan.covered))}</p>
      <p>
        {t("setup.inheritance.untouchedFor", { wait: say(plan.wait_phrase) })}
        {when}
      </p>
      {plan.has_stakes && <p>{el("setup.inheritance.stakedInPlan", { ...amount(plan.staked), unstakeIn })}</p>}
      {plan.has_uncovered && <p>{el("setup.inheritance.outsidePlan", amount(plan.uncovered))}</p>}
      {plan.has_uncovered_later && <p>{el("setup.inheritance.maturingOutside", amount(plan.uncovered_later))}</p>}
      {plan.has_staked_outside && <p>{el("setup.inheritance.stakedOutside", amount(plan.staked_outside))}</p>}
      {error}
      <div className="actions">
        <button type="button" className="primary" disabled={busy} onClick={() => prepare(async () => moveOfSend("refresh", await client.preparePlanRefresh()))}>
          {t("setup.inheritance.buttons.refresh")}
        </button>
        <button type="button" disabled={busy} onClick={() => prepare(async () => moveOfSend("end", await client.prepareEndPlan()))}>
          {t("setup.inheritance.buttons.end")}
        </button>
      </div>
      <Letter />
    </div>
  );
}

// The heir's letter, saved through the program's folder dialog.
function Letter() {
  const { t } = useTexts();
  const [name, setName] = useState("");
  const [saved, setSaved] = useState<string | null>(null);
  const action = useAction();
  const save = async (e: FormEvent) => {
    e.preventDefault();
    if (name.trim() === "") return;
    setSaved(null);
    const path = await action.run(() => client.writeInheritanceLetter(name.trim()));
    if (path !== undefined) setSaved(path);
  };
  return (
    <form className="letter" onSubmit={save}>
      <h3>{t("setup.inheritance.letterTitle")}</h3>
      <p>{t("setup.inheritance.letterIntro")}</p>
      <label className="field">
        {t("setup.inheritance.heirName")}
        <input value={name} maxLength={NAME_LIMIT} onChange={(e) => setName(e.target.value)} />
        <span className="hint">{t("setup.inheritance.heirNameHint")}</span>
      </label>
      <ErrorLine text={action.error} />
      <button type="submit" disabled={name.trim() === "" || action.busy}>
        {action.busy ? t("setup.inheritance.saving") : t("setup.inheritance.saveLetter")}
      </button>
      {saved !== null && (
        <p className="ok" role="status">
          {t("setup.inheritance.letterSaved", { 1: saved })}
        </p>
      )}
    </form>
  );
}

function HeirSide({
  info,
  reload,
  busy,
  prepareClaim,
  claimStep,
}: {
  info: InheritanceInfo;
  reload(): void;
  busy: boolean;
  prepareClaim(index: number, call: () => Promise<Move>): void;
  claimStep(index: number): ClaimStep | null;
}) {
  const { t } = useTexts();
  const [code, setCode] = useState<string | null>(null);
  const [copied, setCopied] = useState<boolean | null>(null);
  const [claim, setClaim] = useState("");
  const show = useAction();
  const add = useAction();
  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (claim.trim() === "") return;
    const r = await add.run(() => client.addClaim(claim.trim()));
    if (r !== undefined) {
      setClaim("");
      reload();
    }
  };
  return (
    <div className="heir">
      <h3>{t("setup.inheritance.heirTitle")}</h3>
      {info.claims_lost && <p className="warn">{t("setup.inheritance.claimsLost")}</p>}
      {code === null ? (
        <button
          type="button"
          disabled={show.busy}
          onClick={async () => {
            const c = await show.run(() => client.heirCode());
            if (c !== undefined) setCode(c);
          }}
        >
          {t("setup.inheritance.showHeirCode")}
        </button>
      ) : (
        <div className="heir-code">
          <p>{t("setup.inheritance.yourHeirCode")}</p>
          <p className="mono address" data-testid="heir-code">
            {code}
          </p>
          <button type="button" onClick={async () => setCopied(await copyText(code))}>
            {copied ? t("setup.inheritance.copied") : t("setup.inheritance.copyCode")}
          </button>
          {copied === false && (
            <p className="error" role="alert">
              {t("setup.inheritance.copyFailed")}
            </p>
          )}
        </div>
      )}
      <ErrorLine text={show.error} />
      <form onSubmit={submit}>
        <label className="field">
          {t("setup.inheritance.addInheritance")}
          <input className="mono" autoComplete="off" spellCheck={false} value={claim} onChange={(e) => setClaim(e.target.value)} />
          <span className="hint">{t("setup.inheritance.addInheritanceHint")}</span>
        </label>
        <ErrorLine text={add.error} />
        <button type="submit" disabled={claim.trim() === "" || add.busy}>
          {add.busy ? t("setup.inheritance.lookingForIt") : t("setup.inheritance.add")}
        </button>
      </form>
      {info.claims.length > 0 && (
        <ul className="claims" aria-label={t("setup.inheritance.inheritancesLabel")}>
          {info.claims.map((c) => (
            <Claim key={c.index} claim={c} busy={busy} prepare={(call) => prepareClaim(c.index, call)} step={claimStep(c.index)} />
          ))}
        </ul>
      )}
    </div>
  );
}

function Claim({ claim: c, busy, prepare, step }: { claim: ClaimView; busy: boolean; prepare(call: () => Promise<Move>): void; step: ClaimStep | null }) {
  const { t, el } = useTexts();
  const { say } = usePhrases();
  const wait = useWait();
  const canClaimSome = c.can_claim;
  const claimIn =
    c.seconds_until_claimable !== null
      ? t(canClaimSome ? "setup.inheritance.moreClaimableIn" : "setup.inheritance.firstClaimableIn", { 1: wait(c.seconds_until_claimable) })
      : "";
  // Nothing waiting beside money ready to claim: no "Waiting: 0" line.
  const showWaiting = !c.can_claim || !isZeroAmount(c.waiting);
  if (step?.move)
    return (
      <li className="claim" data-testid="claim">
        <MoveConfirm move={step.move} sent={step.done} back={step.back} />
      </li>
    );
  return (
    <li className="claim" data-testid="claim">
      {step?.sent && (
        <p className="ok" role="status">
          {t("setup.inheritance.sent")}
        </p>
      )}
      {showWaiting && (
        <p>
          {el("setup.inheritance.waiting", { amount: <Slvb amount={c.waiting} /> })}
          {claimIn}
          {t("setup.inheritance.waitLabel", { 1: say(c.wait_phrase) })}
        </p>
      )}
      {c.has_stakes && <p>{el("setup.inheritance.stakedByOwner", { amount: <Slvb amount={c.staked} /> })}</p>}
      {c.stakes_ready > 0 && (
        <p>
          {t("setup.inheritance.stakesReady", { 1: c.stakes_ready })}{" "}
          <button type="button" disabled={busy} onClick={() => prepare(async () => moveOfStaking(await client.prepareClaimUnstake(c.index), say(c.wait_phrase)))}>
            {t("setup.inheritance.unstake")}
          </button>
        </p>
      )}
      {c.can_claim && (
        <p>
          {el("setup.inheritance.readyToClaim", { amount: <Slvb amount={c.claimable} /> })}{" "}
          <button type="button" className="primary" disabled={busy} onClick={() => prepare(async () => moveOfSend("claim", await client.prepareClaim(c.index)))}>
            {t("setup.inheritance.claim")}
          </button>
        </p>
      )}
      {step?.error}
    </li>
  );
}

// Home's reminder: asked when Home opens and whenever the chain's or the
// wallet's height changes (the wallet takes a new block in a moment after
// the node, and the plan's wait counts by what the wallet has); shown while
// the plan's refresh is due.
export function InheritanceReminder({ chainHeight, walletHeight }: { chainHeight: number | null; walletHeight: number | null }) {
  const { t } = useTexts();
  const wait = useWait();
  const [plan, setPlan] = useState<PlanView | null>(null);
  const [move, setMove] = useState<Move | null>(null);
  const [again, setAgain] = useState(0);
  const prep = useAction();
  useEffect(() => {
    let alive = true;
    client
      .inheritanceInfo()
      .then((info) => alive && setPlan(info.plan))
      .catch(() => undefined);
    return () => {
      alive = false;
    };
  }, [chainHeight, walletHeight, again]);
  if (move)
    return (
      <MoveConfirm
        move={move}
        sent={() => {
          setMove(null);
          setAgain((n) => n + 1);
        }}
        back={() => setMove(null)}
      />
    );
  if (!plan?.refresh_due) return null;
  const lead = plan.claimable_now || plan.seconds_until_claimable === null ? t("setup.inheritance.heirCanClaimNow") : t("setup.inheritance.heirCouldClaimIn", { 1: wait(plan.seconds_until_claimable) });
  return (
    <div className="card warn-block reminder" role="region" aria-label={t("setup.inheritance.reminderLabel")}>
      <p>
        <strong>{lead}</strong> {t("setup.inheritance.restartReminder")}
      </p>
      <ErrorLine text={prep.error} />
      <button
        type="button"
        className="primary"
        disabled={prep.busy}
        onClick={async () => {
          const p = await prep.run(() => client.preparePlanRefresh());
          if (p !== undefined) setMove(moveOfSend("refresh", p));
        }}
      >
        {t("setup.inheritance.buttons.refresh")}
      </button>
    </div>
  );
}
