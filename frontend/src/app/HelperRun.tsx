// Running a helper node of one's own: the entry on the Earn page and the
// set-up screen (where it runs, the self-stake, registering, and a
// registered helper's figures with its commission change and retiring).
// The server password lives only in this screen's state.
import { useState } from "react";
import { useTexts } from "../i18n/I18n";
import { phraseOr } from "../i18n/known";
import { localDecimal, typedAmount } from "../lib/numbers";
import { fullAmount, shortAmount } from "../lib/amount";
import { client } from "../lib/transport";
import { capNote } from "../lib/earn";
import { useDuration } from "./Earn";
import { usePhrases } from "./Frame";
import type { HelperRecordPreview, HelperSetup } from "./records_earn";
import type { StakingPreview } from "../contract/types";
import { ErrorLine, Loading, Slvb, useAction, useLoad } from "./ui";

// The way to one's own helper node; a set-up that can't be read shows its
// sentence in its place.
export function HelperEntry({ open }: { open(): void }) {
  const { t, say } = usePhrases();
  const setup = useLoad(() => client.helperSetup(), 30000);
  const mine = setup.data?.mine ?? null;
  if (setup.data === undefined) return <ErrorLine text={setup.error} />;
  if (mine)
    return (
      <div className="helper-entry">
        <button type="button" onClick={open}>
          {t("earn.helperRun.entryTitle")}
        </button>
        <p className="hint">{t("earn.helperRun.entryLine", { 1: mine.delegations, 2: say(mine.stage_phrase) })}</p>
      </div>
    );
  return (
    <div className="helper-entry">
      <p className="hint">{t("earn.helperRun.entryPitch")}</p>
      <button type="button" onClick={open}>
        {t("earn.helperRun.entryButton")}
      </button>
    </div>
  );
}

type Step =
  | { kind: "stake"; preview: StakingPreview }
  | { kind: "record"; preview: HelperRecordPreview };

export function HelperSetupScreen({ back, changed }: { back(): void; changed(): void }) {
  const { t } = useTexts();
  const setup = useLoad(() => client.helperSetup(), 10000);
  return (
    <section className="helper-setup">
      <button type="button" onClick={back}>
        {t("earn.stake.goBack")}
      </button>
      <h1 tabIndex={-1}>{t("earn.helperRun.title")}</h1>
      <p>{t("earn.helperRun.intro")}</p>
      <p className="hint">{t("earn.helperRun.alwaysOn")}</p>
      <Loading load={setup}>{(s) => <SetupBody s={s} changed={() => { setup.refresh(); changed(); }} />}</Loading>
    </section>
  );
}

function SetupBody({ s, changed }: { s: HelperSetup; changed(): void }) {
  const { t, code } = useTexts();
  const { say } = usePhrases();
  const pct = (text: string | null) => localDecimal(text ?? "", code);
  const duration = useDuration();
  const [where, setWhere] = useState<"this_computer" | "server">("this_computer");
  const [password, setPassword] = useState("");
  const [again, setAgain] = useState("");
  const [stake, setStake] = useState("");
  const [name, setName] = useState("");
  const [commission, setCommission] = useState("");
  const [payout, setPayout] = useState<string | null>(null);
  const [step, setStep] = useState<Step | null>(null);
  // What was last sent: its note stays until the next step, and a
  // registration's only until the chain holds the record, when the
  // registered helper takes the form's place.
  const [sent, setSent] = useState<Step["kind"] | "register" | null>(null);
  const action = useAction();
  // Read again as the set-up moves on: the payout address is chosen with the
  // self-stake, so it is there by the time the registration step opens.
  const payoutLoad = useLoad(() => client.helperPayoutAddress(), undefined, [s.available, s.mine?.stage]);
  const server = where === "server" || s.mine?.runs_on === "server";
  const steps = useLoad(async () => (server ? await client.helperServerSteps() : null), undefined, [server]);

  if (!s.available) {
    return (
      <div className="card">
        {s.reason && <p>{say(phraseOr(s.reason_phrase, s.reason))}</p>}
        {s.opens_at !== null && <p className="hint">{t("earn.helperRun.notOpen", { 1: s.opens_at, 2: duration(Math.ceil((s.opens_in_secs ?? 0) / 60)) })}</p>}
      </div>
    );
  }
  const passwordArg = server ? password : null;
  const mismatch = where === "server" && again !== "" && password !== again;
  const confirm = async () => {
    const txid = await action.run(() => (step?.kind === "stake" ? client.confirmStaking() : client.confirmHelperRecord()));
    if (txid !== undefined) {
      setSent(step?.kind === "record" && step.preview.action === "register" ? "register" : (step?.kind ?? null));
      setStep(null);
      changed();
    }
  };
  const cancel = async () => {
    // A prepared helper record has no cancel: the next prepare replaces it.
    if (step?.kind === "stake") await client.cancelStaking().catch(() => undefined);
    setStep(null);
  };
  const record = async (kind: "register" | "update" | "retire") => {
    setSent(null);
    const preview = await action.run(
      () =>
        client.prepareHelperRecord(
          kind,
          kind === "register" ? name.trim() : null,
          kind === "retire" ? null : commission.trim(),
          kind === "register" ? (payout ?? payoutLoad.data ?? "").trim() : null,
          passwordArg,
        ),
    );
    if (preview) setStep({ kind: "record", preview });
  };

  if (step) {
    const p = step.preview;
    const text =
      step.kind === "stake"
        ? t("earn.helperRun.reviewStake", { 1: fullAmount(step.preview.amount), 2: fullAmount(p.fee) })
        : step.preview.action === "register"
          ? t("earn.helperRun.reviewRegister", { 1: step.preview.name ?? "", 2: pct(step.preview.commission_percent), 3: fullAmount(p.fee) })
          : step.preview.action === "update"
            ? t("earn.helperRun.reviewUpdate", { 1: pct(step.preview.commission_percent), 2: step.preview.commission_from ?? "", 3: fullAmount(p.fee) })
            : t("earn.helperRun.reviewRetire", { 1: fullAmount(p.fee) });
    return (
      <div className="card review">
        <p>{text}</p>
        <p className="hint">{t("common.approveMoveHint")}</p>
        {action.busy && <p className="note">{t("earn.stake.approveInWindow")}</p>}
        <ErrorLine text={action.error} />
        <div className="actions">
          <button type="button" disabled={action.busy} onClick={() => void cancel()}>
            {t("earn.helperRun.cancel")}
          </button>
          <button type="button" className="primary" disabled={action.busy} onClick={() => void confirm()}>
            {t("earn.helperRun.confirm")}
          </button>
        </div>
      </div>
    );
  }

  const mine = s.mine;
  const commissionBox = (
    <label className="field">
      {t("earn.helperRun.commissionLabel")}
      <input inputMode="decimal" autoComplete="off" value={commission} onChange={(e) => setCommission(e.target.value)} />
      <span className="hint">{t("earn.helperRun.commissionHint")}</span>
    </label>
  );
  const passwordBoxes = server && (
    <>
      <label className="field">
        {t("earn.helperRun.passwordLabel")}
        <input type="password" autoComplete="new-password" value={password} onChange={(e) => setPassword(e.target.value)} />
        <span className="hint">{t("earn.helperRun.passwordHint")}</span>
      </label>
      {!mine && (
        <label className="field">
          {t("earn.helperRun.passwordAgain")}
          <input type="password" autoComplete="new-password" value={again} aria-invalid={mismatch} onChange={(e) => setAgain(e.target.value)} />
        </label>
      )}
      {mismatch && <p className="error">{t("earn.helperRun.passwordsDiffer")}</p>}
    </>
  );

  if (mine?.registered) {
    const yesNo = mine.reachable === null ? t("earn.helperRun.notKnown") : mine.reachable ? t("earn.helperRun.yes") : t("earn.helperRun.no");
    return (
      <div className="card">
        <h2>{mine.name}</h2>
        <dl className="earn-figures">
          <dt>{t("earn.helperRun.status")}</dt>
          <dd>{say(mine.stage_phrase)}</dd>
          <dt>{t("earn.helperRun.earned")}</dt>
          <dd>{mine.commission_earned !== null ? <Slvb amount={mine.commission_earned} /> : t("earn.helperRun.earnedOutside")}</dd>
          <dt>{t("earn.helperRun.delegations")}</dt>
          <dd>{t("earn.helperRun.delegationsValue", { 1: mine.delegations, 2: shortAmount(mine.delegated) })}</dd>
          <dt>{t("earn.helperRun.votes")}</dt>
          <dd>{t("earn.helperRun.votesValue", { 1: mine.carried, 2: mine.seats, 3: mine.votes_signed ?? 0 })}</dd>
          <dt>{t("earn.helperRun.capacity")}</dt>
          <dd>{t("earn.helperRun.capacityValue", { 1: shortAmount(mine.claimed), 2: shortAmount(mine.cap) })}</dd>
          <dt>{t("earn.helperRun.reachableLabel")}</dt>
          <dd>{yesNo}</dd>
        </dl>
        {mine.had_peer_percent !== null && <p className="hint">{t("earn.helperRun.hadPeer", { 1: mine.had_peer_percent })}</p>}
        <p>{mine.running_here ? t("earn.helperRun.runningHere") : mine.runs_on === "server" ? t("earn.helperRun.onServer") : t("earn.helperRun.notRunningHere")}</p>
        {mine.runs_on === "server" && steps.data && (
          <>
            <h3>{t("earn.helperRun.serverSteps")}</h3>
            <pre className="steps">{steps.data}</pre>
          </>
        )}
        {mine.commission_percent !== null && <p>{t("earn.helperRun.commissionNow", { 1: pct(mine.commission_percent) })}</p>}
        {mine.pending_commission_percent !== null && (
          <p className="note">{t("earn.helperRun.commissionPending", { 1: pct(mine.pending_commission_percent), 2: mine.pending_commission_from ?? "" })}</p>
        )}
        <p className="hint">{t("earn.helperRun.commissionRule")}</p>
        {commissionBox}
        {passwordBoxes}
        <ErrorLine text={action.error} />
        {sent === "record" && <p className="ok">{t("earn.helperRun.sent")}</p>}
        <div className="actions">
          <button type="button" disabled={action.busy || commission.trim() === ""} onClick={() => void record("update")}>
            {t("earn.helperRun.changeCommission")}
          </button>
          <button type="button" disabled={action.busy} onClick={() => void record("retire")}>
            {t("earn.helperRun.retire")}
          </button>
        </div>
        <p className="hint">{t("earn.helperRun.retireNote")}</p>
      </div>
    );
  }

  const ready = mine?.stage === "ready to register";
  return (
    <div className="card">
      <fieldset className="ways">
        <legend>{t("earn.helperRun.whereLabel")}</legend>
        <label className="check">
          <input type="radio" name="runs-on" checked={where === "this_computer"} disabled={!!mine} onChange={() => setWhere("this_computer")} />
          <span>
            {t("earn.helperRun.thisComputer")} <span className="hint">{t("earn.helperRun.thisComputerNote")}</span>
          </span>
        </label>
        {where === "this_computer" && s.reachability.reachable === false && <p className="warn">{t("earn.helperRun.unreachable")}</p>}
        <label className="check">
          <input type="radio" name="runs-on" checked={where === "server"} disabled={!!mine} onChange={() => setWhere("server")} />
          <span>
            {t("earn.helperRun.server")} <span className="hint">{t("earn.helperRun.serverNote")}</span>
          </span>
        </label>
      </fieldset>
      {passwordBoxes}
      {server && steps.data && <pre className="steps">{steps.data}</pre>}
      <h2>{t("earn.helperRun.step1")}</h2>
      {/* The cap counts the helper's whole weight, its self-stake with what
          is handed to it, and is a share of all that is staked, so on a
          young network it can be below the smallest self-stake, and 0 while
          no stake counts yet, which has no figure worth telling. With no
          helper listed there is no cap to tell. */}
      <p className="hint">
        {s.cap !== "—" && <>{t(capNote(s.cap).key, capNote(s.cap).values)} </>}
        {t("earn.helperRun.activeHelpers", { 1: s.active_helpers })}
      </p>
      {!mine && (
        <>
          <label className="field">
            {t("earn.helperRun.stakeLabel")}
            <input inputMode="decimal" autoComplete="off" value={stake} onChange={(e) => setStake(e.target.value)} />
            <span className="hint">{t("earn.helperRun.stakeHint", { 1: fullAmount(s.min_self_stake) })}</span>
          </label>
          <button
            type="button"
            className="primary"
            disabled={action.busy || stake.trim() === "" || mismatch || (server && password === "")}
            onClick={async () => {
              setSent(null);
              const preview = await action.run(() => client.prepareHelperStake(typedAmount(stake, code), where, passwordArg));
              if (preview) setStep({ kind: "stake", preview });
            }}
          >
            {t("earn.stake.review")}
          </button>
        </>
      )}
      <h2>{t("earn.helperRun.step2")}</h2>
      {/* A registration sent waits for its block without its form. */}
      {sent === "register" ? null : !ready ? (
        <p className="hint">{t("earn.helperRun.step2Wait")}</p>
      ) : (
        <>
          <label className="field">
            {t("earn.helperRun.nameLabel")}
            <input autoComplete="off" maxLength={64} value={name} onChange={(e) => setName(e.target.value)} />
            <span className="hint">{t("earn.helperRun.nameHint")}</span>
          </label>
          {commissionBox}
          <label className="field">
            {t("earn.helperRun.payoutLabel")}
            <input className="mono" autoComplete="off" spellCheck={false} value={payout ?? payoutLoad.data ?? ""} onChange={(e) => setPayout(e.target.value)} />
            <span className="hint">{t("earn.helperRun.payoutHint")}</span>
          </label>
          <button type="button" className="primary" disabled={action.busy || name.trim() === "" || commission.trim() === ""} onClick={() => void record("register")}>
            {t("earn.helperRun.register")}
          </button>
        </>
      )}
      <p className="hint">{t("earn.helperRun.noFee")}</p>
      <ErrorLine text={action.error} />
      {/* A self-stake's note goes once it is confirmed and registering opens. */}
      {(sent === "register" || (sent === "stake" && !ready)) && <p className="ok">{t("earn.helperRun.sent")}</p>}
    </div>
  );
}
