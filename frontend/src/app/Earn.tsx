// The Earn tab: staking the own coin (stake, name, unstake, hand a stake's
// votes to a helper node or take them back), finality signing and its
// history, and the way to running a helper node of one's own. Figures come
// from `staking_info` every 2 s and `helper_nodes` every 10 s; every failure
// shows under its control while the polls keep their last data.
import { useEffect, useRef, useState, type FormEvent } from "react";
import type { StakeView, StakingInfo, StakingPreview } from "../contract/types";
import { useTexts } from "../i18n/I18n";
import { phraseOr } from "../i18n/known";
import { phraseText } from "../i18n/phrases";
import { localDecimal, typedAmount } from "../lib/numbers";
import { fullAmount, isZeroAmount, shortAmount, shortText } from "../lib/amount";
import { blocksDuration, helperFill, rateFigure, rateKnown, unstakeNote, votingNoteKind, yearlyEstimate, type Counted, type RateFigure } from "../lib/earn";
import { client } from "../lib/transport";
import { HelperEntry, HelperSetupScreen } from "./HelperRun";
import type { AppStatus } from "./records";
import type { DelegationPreview, HelperNodes, HelperNodeView } from "./records_earn";
import { ErrorLine, Loading, Slvb, useAction, useLoad } from "./ui";

// A screen that replaces the page starts at its top, its heading focused.
export function useShownFirst() {
  const heading = useRef<HTMLHeadingElement>(null);
  useEffect(() => {
    window.scrollTo(0, 0);
    heading.current?.focus();
  }, []);
  return heading;
}

export function useDuration() {
  const { t } = useTexts();
  return (blocks: number) => {
    const d: Counted = blocksDuration(blocks);
    return t(d.key, d.count === undefined ? {} : { 1: d.count });
  };
}

interface Props {
  status: AppStatus;
  advanced: boolean;
  changed(): void;
  openPools(): void;
}

type Review =
  | { kind: "stake"; preview: StakingPreview; name: string; unlockBlocks: number }
  | { kind: "unstake"; preview: StakingPreview; stake: StakeView }
  | { kind: "delegate"; preview: DelegationPreview };
type Done = { kind: "stake" | "unstake"; preview: StakingPreview } | { kind: "delegate"; preview: DelegationPreview };

export function Earn({ status, advanced, changed, openPools }: Props) {
  const { t, el } = useTexts();
  const full = status.mode !== "light";
  const info = useLoad(() => client.stakingInfo(), 2000);
  // In light mode too: the list then says why stakes can't go to helpers.
  const helpers = useLoad(() => client.helperNodes(), 10000);
  const [chosen, setChosen] = useState<string | null>(null);
  const [review, setReview] = useState<Review | null>(null);
  const [done, setDone] = useState<Done | null>(null);
  const [setup, setSetup] = useState(false);

  if (setup) return <HelperSetupScreen back={() => setSetup(false)} changed={changed} />;
  if (review) return <ReviewStaking review={review} back={() => setReview(null)} finished={(d) => { setReview(null); if (d) setDone(d); info.refresh(); helpers.refresh(); changed(); }} />;
  if (done) return <DoneCard done={done} close={() => setDone(null)} />;

  return (
    <section className="earn">
      <h1 tabIndex={-1}>{t("earn.stake.title")}</h1>
      <p className="more-ways">
        <strong>{t("earn.stake.moreWaysLabel")}</strong>{" "}
        <button type="button" className="link" onClick={openPools}>
          {t("earn.stake.moreWays")}
        </button>
        <span className="tag">{t("earn.comingSoon")}</span>
      </p>
      <Loading load={info}>
        {(s) => (
          <EarnPage
            s={s}
            full={full}
            advanced={advanced}
            helpers={helpers.data ?? null}
            helpersError={helpers.error}
            chosen={chosen}
            choose={setChosen}
            review={setReview}
            openSetup={() => setSetup(true)}
            refresh={() => { info.refresh(); changed(); }}
          />
        )}
      </Loading>
    </section>
  );
}

interface PageProps {
  s: StakingInfo;
  full: boolean;
  advanced: boolean;
  helpers: HelperNodes | null;
  helpersError: string | null;
  chosen: string | null;
  choose(id: string | null): void;
  review(r: Review): void;
  openSetup(): void;
  refresh(): void;
}

function EarnPage({ s, full, advanced, helpers, helpersError, chosen, choose, review, openSetup, refresh }: PageProps) {
  const { t, el, code } = useTexts();
  const duration = useDuration();
  const mark = s.figures === "nodes" ? t("earn.stake.notVerified") : "";
  const rate = rateFigure(s);
  const stakingHere = full && s.can_stake;
  const stake = chosen === "new" ? null : (s.stakes.find((x) => x.id === chosen) ?? s.stakes[0] ?? null);

  return (
    <>
      {!isZeroAmount(s.burned) && (
        <div className="card alert" role="alert">
          <p>
            <strong>{t("earn.stake.burnedLabel")}</strong> {el("earn.stake.burned", { amount: <Slvb amount={s.burned} /> })}
          </p>
          <p>{t("earn.stake.burnedWhy")}</p>
        </div>
      )}
      <div className="card glance" role="group" aria-label={t("earn.stake.atAGlance")}>
        <h2>{t("earn.stake.atAGlance")}</h2>
        <dl className="earn-figures">
          <dt>{t("earn.stake.stakedFigure")}</dt>
          <dd data-testid="staked">
            <Slvb amount={s.staked} />
          </dd>
          <dt>{t("earn.stake.available")}</dt>
          <dd>
            <Slvb amount={s.spendable} />
          </dd>
          <dt>{t("earn.stake.currentRate")}</dt>
          <dd>
            {rateText(rate, s, t, code)}
            {rate.hint && <span className="hint"> {t(rate.hint, { 1: mark })}</span>}
          </dd>
          <dt>{t("earn.stake.earnedSoFar")}</dt>
          <dd aria-label={t("earn.stake.rewardsEarned")}>{isZeroAmount(s.rewards_earned) ? t("earn.stake.nothingYet") : <Slvb amount={s.rewards_earned} />}</dd>
        </dl>
      </div>

      <div className="earn-columns">
        <div className="card stakes">
          <h2>{t("earn.stake.yourStakes")}</h2>
          {s.stakes.length > 0 && <p className="note">{votingNote(s, full, t, duration)}</p>}
          {s.stakes.length === 0 ? (
            <p>{t("earn.stake.nothingStaked")}</p>
          ) : (
            <ul className="stake-list" aria-label={t("earn.stake.yourStakedCoins")}>
              {s.stakes.map((x) => (
                <li key={x.id}>
                  <button type="button" className="row" aria-pressed={stake?.id === x.id} onClick={() => choose(x.id)}>
                    <span className="what">{x.name ?? t("earn.stake.stakeFallbackName")}</span>
                    <span className="figure">
                      <Slvb amount={x.amount} />
                    </span>
                    <span className="hint">{earnsBy(x, helpers, full, t)}</span>
                    <span className="badge">{x.blocks_until_counting > 0 ? t("earn.stake.startsCountingIn", { 1: duration(x.blocks_until_counting) }) : t("earn.stake.counting")}</span>
                  </button>
                </li>
              ))}
            </ul>
          )}
          {stakingHere && (
            <button type="button" aria-pressed={chosen === "new"} onClick={() => choose("new")}>
              {t("earn.stake.newStake")}
            </button>
          )}
          <p className="hint">{t("earn.stake.splitNote")}</p>
          {full && <HelperEntry open={openSetup} />}
          <h3>{t("earn.stake.unlocking")}</h3>
          {s.unlocking_coins.length === 0 ? (
            <p className="hint">{t("earn.stake.nothingUnlocking")}</p>
          ) : (
            <ul className="unlocking">
              {s.unlocking_coins.map((u, i) => (
                <li key={i}>
                  <Slvb amount={u.amount} /> <span className="hint">{t("earn.stake.spendableIn", { 1: duration(u.blocks_until_spendable) })}</span>
                </li>
              ))}
            </ul>
          )}
        </div>

        <div className="card detail">
          {stake ? (
            <StakeDetail key={stake.id} s={s} full={full} stake={stake} helpers={helpers} helpersError={helpersError} review={review} renamed={refresh} />
          ) : (
            <StakeForm s={s} full={full} review={review} />
          )}
        </div>
      </div>

      {stakingHere && s.stakes.length > 0 && <Finality s={s} advanced={advanced} duration={duration} refresh={refresh} />}
      {advanced && (
        <div className="card">
          <h2>{t("earn.stake.signingHistory")}</h2>
          <SigningHistory />
          <h3>{t("earn.stake.breakdown")}</h3>
          <ul className="earn-lines">
            <li>
              {t("earn.stake.networkStake", {
                1: s.figures === "unavailable" ? t("earn.stake.notAvailable") : `${shortAmount(s.network_voting_stake)} SLVB${mark}`,
              })}
              {s.voting_active !== true ? t("earn.stake.startsVotingLater") : ""}
            </li>
            <li>{t("earn.stake.yearlyRate", { 1: rateText(rate, s, t, code) })}</li>
            <li>{t("earn.stake.votesSinceOpened", { 1: s.votes_cast })}</li>
            <li>{t("earn.stake.stakeTiming", { 1: s.stake_age_blocks, 2: s.unlock_delay_blocks })}</li>
          </ul>
        </div>
      )}
    </>
  );
}

type T = (key: string, values?: Record<string, string | number>) => string;

function rateText(rate: RateFigure, s: StakingInfo, t: T, code: string): string {
  if (rate.kind === "rate") return t("earn.stake.rateAYear", { 1: localDecimal(s.apr_percent, code) });
  return t(rate.kind === "notPaying" ? "earn.stake.notPayingYet" : "earn.stake.rateNotKnown");
}

// The yearly estimate of a counting stake, or why there is none: it doesn't
// count yet, or no rate is known (not a rate of nothing).
function perYearText(perYear: string | null, stake: StakeView, s: StakingInfo, t: T): string {
  if (perYear !== null) return t("earn.stake.perYearAbout", { 1: shortAmount(perYear) });
  if (stake.blocks_until_counting === 0 && rateFigure(s).kind === "notKnown") return t("earn.stake.rateNotKnown");
  return t("earn.stake.nothingYet");
}

function unstakeText(note: ReturnType<typeof unstakeNote>, s: StakingInfo, t: T, duration: (b: number) => string): string {
  const spendable = duration(s.unlock_delay_blocks);
  if (note.key !== "earn.stake.unstakeKeepsEarning") return t(note.key, { 1: spendable });
  return t(note.key, { 1: note.until, 2: duration(note.blocks), 3: spendable });
}

function startText(s: StakingInfo, t: T, duration: (b: number) => string): string {
  const by = Math.max(0, s.voting_starts_at - s.stake_age_blocks);
  return t("earn.stake.startText", {
    1: s.voting_starts_at,
    2: duration(s.blocks_until_voting),
    3: s.min_voting_stakes,
    4: by,
    5: duration(Math.max(0, s.blocks_until_voting - s.stake_age_blocks)),
  });
}

function votingNote(s: StakingInfo, full: boolean, t: T, duration: (b: number) => string): string {
  switch (votingNoteKind(s, full)) {
    case "light":
      return t("earn.stake.lightNoVotes");
    case "unknown":
      return t("earn.stake.votingUnknown");
    case "on":
      return t("earn.stake.votingOn", { 1: s.votes_cast });
    case "start":
      return startText(s, t, duration);
    case "stopped":
      return t("earn.stake.votingStopped", { 1: s.min_voting_stakes });
    case "notStarted":
      return t("earn.stake.votingNotStarted", { 1: s.min_voting_stakes });
  }
}

function delegable(stake: StakeView, helpers: HelperNodes | null) {
  return helpers?.stakes.find((d) => d.id === stake.id) ?? null;
}

function helperName(key: string | null, helpers: HelperNodes | null): string | null {
  if (!key) return null;
  return helpers?.helpers.find((h) => h.key === key)?.name ?? shortText(key, 6);
}

// Who votes for the stake, as the core read it from the chain's delegation
// state in either mode: its helper, nobody in light mode (this computer
// votes only while it runs the node), or not known yet.
function earnsBy(stake: StakeView, helpers: HelperNodes | null, full: boolean, t: T): string {
  if (stake.earns_by === "unknown") return t("earn.stake.earnsByUnknown");
  if (stake.earns_by === "helper" && stake.helper) return stake.helper_name || helperName(stake.helper, helpers) || shortText(stake.helper, 6);
  return full ? t("earn.stake.thisComputer") : t("earn.stake.earnsByNoOne");
}

// The stake form: how much, an optional name, and "Review".
function StakeForm({ s, full, review }: { s: StakingInfo; full: boolean; review(r: Review): void }) {
  const { t, code } = useTexts();
  const duration = useDuration();
  const [amount, setAmount] = useState("");
  const [name, setName] = useState("");
  const action = useAction();
  if (!full || !s.can_stake) return <p>{t("earn.stake.needsFullNode")}</p>;
  const mark = s.figures === "nodes" ? t("earn.stake.notVerified") : "";
  const rateLine = !s.rewards_live
    ? t("earn.stake.rewardsOff")
    : s.figures === "unavailable"
      ? t("earn.stake.rateUnavailable")
      : s.blocks_until_voting > 0
        ? startText(s, t, duration)
        : !rateKnown(s.apr_percent)
          ? t("earn.stake.paysOnceVoting")
          : t("earn.stake.paysAbout", { 1: localDecimal(s.apr_percent, code), 2: mark });
  const submit = async (e: FormEvent) => {
    e.preventDefault();
    const preview = await action.run(() => client.prepareStake(typedAmount(amount, code)));
    if (preview) review({ kind: "stake", preview, name: name.trim(), unlockBlocks: s.unlock_delay_blocks });
  };
  return (
    <form onSubmit={submit}>
      <h2>{t("earn.stake.howMuch")}</h2>
      <p>{t("earn.stake.intro", { 1: duration(s.unlock_delay_blocks) })}</p>
      <p className="note">{rateLine}</p>
      <label className="field">
        {t("earn.stake.amountLabel")}
        <input inputMode="decimal" autoComplete="off" value={amount} onChange={(e) => setAmount(e.target.value)} />
        <span className="hint">{t("earn.stake.amountHint", { 1: fullAmount(s.min_stake), 2: fullAmount(s.spendable) })}</span>
      </label>
      <label className="field">
        {t("earn.stake.nameLabel")}
        <input autoComplete="off" value={name} maxLength={64} onChange={(e) => setName(e.target.value)} />
        <span className="hint">{t("earn.stake.nameHint")}</span>
      </label>
      <ErrorLine text={action.error} />
      <button type="submit" className="primary" disabled={amount.trim() === "" || action.busy}>
        {t("earn.stake.review")}
      </button>
    </form>
  );
}

interface DetailProps {
  s: StakingInfo;
  full: boolean;
  stake: StakeView;
  helpers: HelperNodes | null;
  helpersError: string | null;
  review(r: Review): void;
  renamed(): void;
}

function StakeDetail({ s, full, stake, helpers, helpersError, review, renamed }: DetailProps) {
  const { t, code } = useTexts();
  const duration = useDuration();
  const [naming, setNaming] = useState(false);
  const [name, setName] = useState(stake.name ?? "");
  const [way, setWay] = useState<"open" | "helper" | null>(null);
  const naming_ = useAction();
  const unstake = useAction();
  const delegation = useAction();
  const d = delegable(stake, helpers);
  // The helper list is the node's; in light mode the stake's own record says who holds it.
  const current = d?.current ?? (stake.earns_by === "helper" ? (stake.helper ?? null) : null);
  const shownWay = way ?? (current ? "helper" : "open");
  const canChoose = !!helpers?.available && !!d?.delegable;
  const perYear = yearlyEstimate(stake.amount, s.apr_percent, stake.blocks_until_counting === 0);
  const pending = d?.pending ?? null;
  const boundary = helpers?.blocks_until_boundary ?? 0;
  const commission = current ? (helpers?.helpers.find((h) => h.key === current)?.commission_percent ?? stake.helper_commission_percent ?? undefined) : undefined;

  const saveName = async () => {
    const ok = await naming_.run(() => client.setStakeName(stake.id, name.trim()));
    if (ok !== undefined) {
      setNaming(false);
      renamed();
    }
  };
  const prepare = async (helper: string | null) => {
    const preview = await delegation.run(() => client.prepareDelegation([stake.id], helper));
    if (preview) review({ kind: "delegate", preview });
  };

  return (
    <div className="stake-detail">
      <h2>{stake.name ?? t("earn.stake.stakeFallbackName")}</h2>
      {naming ? (
        <div className="inline-form">
          <label className="field">
            {t("earn.stake.stakeName")}
            <input autoComplete="off" maxLength={64} value={name} onChange={(e) => setName(e.target.value)} />
          </label>
          <button type="button" disabled={naming_.busy} onClick={() => void saveName()}>
            {t("earn.stake.saveName")}
          </button>
        </div>
      ) : (
        <button type="button" className="link" onClick={() => setNaming(true)}>
          {stake.name ? t("earn.stake.rename") : t("earn.stake.nameIt")}
        </button>
      )}
      <ErrorLine text={naming_.error} />
      <dl className="earn-figures">
        <dt>{t("earn.stake.amount")}</dt>
        <dd>
          <Slvb amount={stake.amount} />
        </dd>
        <dt>{t("earn.stake.perYear")}</dt>
        <dd>{perYearText(perYear, stake, s, t)}</dd>
        <dt>{t("earn.stake.earnsBy")}</dt>
        <dd>{earnsBy(stake, helpers, full, t)}</dd>
      </dl>
      <fieldset className="ways">
        <legend>{t("earn.stake.howItEarns")}</legend>
        <label className="check">
          <input
            type="radio"
            name={`way-${stake.id}`}
            checked={shownWay === "open"}
            disabled={!canChoose}
            onChange={() => {
              setWay("open");
              if (current) void prepare(null);
            }}
          />
          <span>
            {t("earn.stake.whileOpen")} <span className="hint">{t("earn.stake.whileOpenText")}</span>
          </span>
        </label>
        <label className="check">
          <input type="radio" name={`way-${stake.id}`} checked={shownWay === "helper"} disabled={!canChoose} onChange={() => setWay("helper")} />
          <span>
            {t("earn.stake.helperNode")} <span className="hint">{t("earn.stake.helperNodeText")}</span>
          </span>
        </label>
        {helpers && !helpers.available && helpers.reason && (
          <p className="hint">{phraseText(phraseOr(helpers.reason_phrase, helpers.reason), code)}</p>
        )}
        {helpers?.available && d && !d.delegable && <p className="hint">{t("earn.stake.notDelegable")}</p>}
        <ErrorLine text={helpersError} />
      </fieldset>
      {pending !== null && (
        <p className="note">
          {pending === "revoke"
            ? t("earn.stake.comesBack", { 1: duration(boundary) })
            : t("earn.stake.movesTo", { 1: helperName(pending, helpers) ?? pending, 2: duration(boundary) })}
        </p>
      )}
      {shownWay === "helper" && canChoose && helpers && <HelperPicker helpers={helpers.helpers} current={current} busy={delegation.busy} pick={(key) => void prepare(key)} />}
      <ErrorLine text={delegation.error} />
      <p className="hint">{commission ? t("earn.stake.feeLineHelper", { 1: commission }) : t("earn.stake.feeLineOpen")}</p>
      <p className="hint">{t("earn.stake.stakeMore")}</p>
      <p className="hint" aria-label={t("earn.stake.stakeDetailsLabel")}>
        {t("earn.stake.stakeDetails", { 1: shortText(stake.id, 8), 2: stake.locked_at, 3: stake.counts_from })}
      </p>
      <p>{unstakeText(unstakeNote(stake, full || current !== null, s.voting_active), s, t, duration)}</p>
      <ErrorLine text={unstake.error} />
      <button
        type="button"
        disabled={unstake.busy}
        onClick={async () => {
          const preview = await unstake.run(() => client.prepareUnstake(stake.id));
          if (preview) review({ kind: "unstake", preview, stake });
        }}
      >
        {t("earn.stake.unstake")}
      </button>
    </div>
  );
}

function HelperPicker({ helpers, current, busy, pick }: { helpers: HelperNodeView[]; current: string | null; busy: boolean; pick(key: string): void }) {
  const { t, code } = useTexts();
  return (
    <div className="helpers">
      <h3>{t("earn.stake.pickHelper")}</h3>
      {helpers.length === 0 ? (
        <p className="hint">{t("earn.stake.noHelpers")}</p>
      ) : (
        <ul className="helper-cards">
          {helpers.map((h) => {
            const fill = helperFill(h.claimed, h.cap, h.open);
            const chosen = h.key === current;
            return (
              <li key={h.key} className="card">
                <p>
                  <strong>{h.name}</strong> {h.founder_run && <span className="tag">{t("earn.stake.founderRun")}</span>}{" "}
                  <span className="badge">{t(`earn.stake.helperStatus.${HELPER_STATES.has(h.status) ? h.status : "not working"}`)}</span>
                </p>
                <p className="mono hint">{h.key.slice(0, 12)}…</p>
                <dl className="earn-figures">
                  <dt>{t("earn.stake.commissionLabel")}</dt>
                  <dd>{t("earn.stake.feeChip", { 1: localDecimal(h.commission_percent, code) })}</dd>
                  <dt>{t("earn.stake.votesCarriedLabel")}</dt>
                  <dd>
                    {h.seats > 0 ? t("earn.stake.carried", { 1: h.carried, 2: h.seats }) : t("earn.stake.noSeatsYet")}{" "}
                    <span title={t("earn.stake.verifiedTitle")}>✓</span>
                  </dd>
                  <dt>{t("earn.stake.selfStakeLabel")}</dt>
                  <dd>
                    <Slvb amount={h.self_stake} short />
                  </dd>
                  <dt>{t("earn.stake.capacityLabel")}</dt>
                  <dd>{fill.full ? t("earn.stake.helperFull") : fill.nearly ? t("earn.stake.nearlyFull", { 1: fill.percent }) : `${fill.percent}%`}</dd>
                </dl>
                {chosen ? (
                  <span className="badge">{t("earn.stake.chosenHelper")}</span>
                ) : fill.full ? (
                  <span className="badge">{t("earn.stake.helperFull")}</span>
                ) : (
                  <button type="button" disabled={busy} onClick={() => pick(h.key)}>
                    {t("earn.stake.delegateTo", { 1: h.name })}
                  </button>
                )}
              </li>
            );
          })}
        </ul>
      )}
      <p className="hint">{t("earn.stake.verifiedNote")}</p>
    </div>
  );
}

const HELPER_STATES = new Set(["working", "starting", "degraded", "not working", "retiring"]);

// A stake, unstake or delegation reviewed before it is sent: "Go back"
// cancels what was prepared; the confirm button asks for approval.
function ReviewStaking({ review, back, finished }: { review: Review; back(): void; finished(done: Done | null): void }) {
  const { t, el, code } = useTexts();
  const duration = useDuration();
  const action = useAction();
  const heading_ = useShownFirst();
  const goBack = async () => {
    await (review.kind === "delegate" ? client.cancelDelegation() : client.cancelStaking()).catch(() => undefined);
    back();
  };
  const confirm = async () => {
    if (review.kind === "delegate") {
      const txid = await action.run(() => client.confirmDelegation());
      if (txid !== undefined) finished({ kind: "delegate", preview: review.preview });
      return;
    }
    const txid = await action.run(() => client.confirmStaking());
    if (txid === undefined) return;
    // A name typed for a new stake is given to it (names are kept by the
    // stake's transaction); a failure there is ignored.
    if (review.kind === "stake" && review.name !== "" && typeof txid === "string") {
      await client.setStakeName(txid, review.name).catch(() => undefined);
    }
    finished({ kind: review.kind, preview: review.preview });
  };
  let heading: string;
  let body: React.ReactNode;
  let button: string;
  const amount = <Slvb amount={review.preview.amount} />;
  if (review.kind === "stake") {
    heading = t("earn.stake.checkStake");
    // The preview's wait is the stake's age before it counts; the text is
    // about getting the coins back, the network's unlock delay.
    body = el("earn.stake.stakeConfirm", { amount, 1: fullAmount(review.preview.fee), 2: duration(review.unlockBlocks) });
    button = t("earn.stake.stakeNow");
  } else if (review.kind === "unstake") {
    heading = t("earn.stake.checkUnstake");
    body = el("earn.stake.unstakeConfirm", { amount, 1: fullAmount(review.preview.fee), 2: duration(review.preview.wait_blocks) });
    button = t("earn.stake.unstakeNow");
  } else {
    const p = review.preview;
    const revoke = p.action === "revoke";
    heading = revoke ? t("earn.stake.checkRevoke") : t("earn.stake.checkDelegate");
    body = revoke
      ? el("earn.stake.revokeConfirm", { amount, 1: fullAmount(p.fee), 2: duration(p.blocks_until_effective) })
      : el("earn.stake.delegateConfirm", { amount, 1: p.helper ?? "", 2: localDecimal(p.commission_percent ?? "", code), 3: fullAmount(p.fee), 4: duration(p.blocks_until_effective) });
    button = revoke ? t("earn.stake.revokeNow") : t("earn.stake.delegateNow");
  }
  return (
    <section className="card review">
      <h1 ref={heading_} tabIndex={-1}>
        {heading}
      </h1>
      <p className="big">{amount}</p>
      {/* A new stake's review names it when a name was typed, as the
          unstake review names the stake it ends. */}
      {review.kind === "stake" && review.name !== "" && (
        <div className="stake-named">
          <h2>{review.name}</h2>
        </div>
      )}
      {review.kind === "unstake" && (
        <div className="stake-named">
          <h2>{review.stake.name ?? t("earn.stake.stakeFallbackName")}</h2>
          <p className="hint">{t("earn.stake.stakeDetails", { 1: shortText(review.stake.id, 8), 2: review.stake.locked_at, 3: review.stake.counts_from })}</p>
        </div>
      )}
      {review.kind === "delegate" && review.preview.action !== "revoke" && (
        <dl className="earn-figures">
          <dt>{t("earn.stake.rowHelper")}</dt>
          <dd>{review.preview.helper}</dd>
          <dt>{t("earn.stake.commissionLabel")}</dt>
          <dd>{t("earn.stake.rowCommission", { 1: localDecimal(review.preview.commission_percent ?? "", code) })}</dd>
          <dt>{t("earn.stake.rowTakesEffect")}</dt>
          <dd>{t("earn.stake.rowIn", { 1: duration(review.preview.blocks_until_effective) })}</dd>
        </dl>
      )}
      <p>{body}</p>
      {review.kind === "delegate" && <p className="hint">{t("earn.stake.noPasswordNote")}</p>}
      <p className="hint">{t("common.approveMoveHint")}</p>
      {action.busy && <p className="note">{t("earn.stake.approveInWindow")}</p>}
      <ErrorLine text={action.error} />
      <div className="actions">
        <button type="button" onClick={() => void goBack()} disabled={action.busy}>
          {t("earn.stake.goBack")}
        </button>
        <button type="button" className="primary" onClick={() => void confirm()} disabled={action.busy}>
          {button}
        </button>
      </div>
    </section>
  );
}

function DoneCard({ done, close }: { done: Done; close(): void }) {
  const { t } = useTexts();
  const duration = useDuration();
  const amount = fullAmount(done.preview.amount);
  const heading = useShownFirst();
  let title: string;
  let line: string;
  if (done.kind === "delegate") {
    const p = done.preview;
    const revoke = p.action === "revoke";
    title = revoke ? t("earn.stake.revokedDone") : t("earn.stake.delegatedDone");
    line = revoke
      ? t("earn.stake.comesBack", { 1: duration(p.blocks_until_effective) })
      : t("earn.stake.movesTo", { 1: p.helper ?? "", 2: duration(p.blocks_until_effective) });
  } else if (done.kind === "stake") {
    title = t("earn.stake.staked");
    line = t("earn.stake.stakedDone", { 1: amount });
  } else {
    title = t("earn.stake.unlockingStarted");
    line = t("earn.stake.unlockingDone", { 1: amount, 2: duration(done.preview.wait_blocks) });
  }
  return (
    <section className="card done">
      <h1 ref={heading} tabIndex={-1}>{title}</h1>
      <p>{line}</p>
      <button type="button" className="primary" onClick={close}>
        {t("earn.stake.done")}
      </button>
    </section>
  );
}

const SIGNING = new Set(["on", "watching", "confirming", "conflict"]);

function Finality({ s, advanced, duration, refresh }: { s: StakingInfo; advanced: boolean; duration(b: number): string; refresh(): void }) {
  const { t } = useTexts();
  const action = useAction();
  const state = s.finality_signing;
  let line: string;
  if (state === "on") line = t("earn.stake.finalityOn");
  else if (state === "watching")
    line = t(s.finality_long_watch ? "earn.stake.finalityWatchingLong" : "earn.stake.finalityWatching", { 1: duration(s.finality_blocks_until_on) });
  else if (state === "confirming") {
    const groups = s.finality_confirming_groups ?? 0;
    line =
      s.finality_seeds_connected === 0
        ? t("earn.stake.finalityNoSeeds", { 1: groups })
        : s.finality_confirming_seeds !== null
          ? t("earn.stake.finalityConfirming", { 1: groups, 2: s.finality_confirming_seeds })
          : t("earn.stake.finalityConfirmingGroups", { 1: groups });
  } else if (state === "conflict") line = t("earn.stake.finalityConflict");
  else if (state === "stopped") line = t("earn.stake.finalityStopped");
  else line = t("earn.stake.finalityOff");
  const signing = SIGNING.has(state);
  const toggle = async () => {
    const r = await action.run(() => client.setFinalitySigning(!signing));
    if (r !== undefined) refresh();
  };
  return (
    <div className="card finality">
      <h2>{t("earn.stake.finalitySigning")}</h2>
      {advanced || state === "stopped" ? (
        <p className={state === "stopped" ? "warn" : undefined} role={state === "stopped" ? "alert" : undefined}>
          {line}
        </p>
      ) : (
        <p>{state === "on" ? t("earn.stake.signingOn") : signing ? t("earn.stake.signingStarting", { 1: line }) : t("earn.stake.signingOff")}</p>
      )}
      {advanced ? (
        <button type="button" disabled={action.busy} onClick={() => void toggle()}>
          {signing ? t("earn.stake.stopSigning") : t("earn.stake.signHere")}
        </button>
      ) : (
        !signing && <p className="hint">{t("earn.stake.changeInAdvanced")}</p>
      )}
      <ErrorLine text={action.error} />
    </div>
  );
}

// Saving and loading the record of signed finality votes, through the
// program's own file dialogs.
function SigningHistory() {
  const { t } = useTexts();
  const save = useAction();
  const load = useAction();
  const [saved, setSaved] = useState(false);
  const [loaded, setLoaded] = useState<{ votes: number; highest_epoch: number } | null>(null);
  return (
    <div className="signing-history">
      <p>{t("earn.stake.movingSigning")}</p>
      <div className="actions">
        <button
          type="button"
          disabled={save.busy}
          onClick={async () => {
            setSaved(false);
            const ok = await save.run(() => client.exportSigningHistory());
            if (ok === true) setSaved(true);
          }}
        >
          {t("earn.stake.saveHistory")}
        </button>
        <button
          type="button"
          disabled={load.busy}
          onClick={async () => {
            setLoaded(null);
            const r = await load.run(() => client.importSigningHistory());
            if (r) setLoaded(r);
          }}
        >
          {t("earn.stake.loadHistory")}
        </button>
      </div>
      {saved && (
        <p className="ok" role="status">
          {t("earn.stake.historySaved")}
        </p>
      )}
      {loaded && (
        <p className="ok" role="status">
          {t("earn.stake.historyLoaded", { 1: loaded.votes, 2: loaded.highest_epoch })}
        </p>
      )}
      <ErrorLine text={save.error ?? load.error} />
    </div>
  );
}
