// The Node screen: how this wallet is connected and what it checks, the
// chain check with the approval of a deep split, nodes whose key changed,
// peers, chat relays, the in-memory log and the read-only console of the
// own node. Node information and the log are asked together at once and
// every 2 s.
import { useEffect, useRef, useState } from "react";
import type { ChainCheck, ForkApproval, LogLine, NodeInfo, NodeKeyChange } from "../contract/types";
import { lookup, useTexts } from "../i18n/I18n";
import { approvalWordsMatch, heightText, logCopyText, withConsoleEntry, type ConsoleEntry } from "../lib/explorer";
import { errorText } from "../lib/errors";
import { fullTime } from "../lib/time";
import { client } from "../lib/transport";
import { noBlockLine } from "../lib/frame";
import { usePhrases } from "./Frame";
import { copyText, ErrorLine, useAction, useLoad } from "./ui";

const DASH = "—";

function Row({ label, children }: { label: string; children: React.ReactNode }) {
  return (
    <>
      <dt>{label}</dt>
      <dd>{children}</dd>
    </>
  );
}

function NodeFacts({ info }: { info: NodeInfo }) {
  const { t, code } = useTexts();
  const { say } = usePhrases();
  const light = info.mode === "light";
  const sync = info.last_sync;
  const stalled = noBlockLine(info.no_block_minutes);
  return (
    <dl>
      <Row label={t("tools.node.network")}>{info.network}</Row>
      <Row label={t("tools.node.mode")}>{light ? t("tools.node.modeLight") : t("tools.node.modeFull")}</Row>
      {info.own_key !== null && (
        <Row label={t("tools.node.ownKey")}>
          <span className="mono">{info.own_key}</span>
        </Row>
      )}
      <Row label={t("tools.node.bestBlock")}>
        {t("tools.node.bestBlockAt", { 1: heightText(info.chain_height), 2: fullTime(info.best_block_time, code) })}
        {stalled && <span className="warn"> · {say(stalled)}</span>}
      </Row>
      <Row label={t("tools.node.bestBlockHash")}>
        <span className="mono">{info.best_block_hash}</span>
      </Row>
      <Row label={t("tools.node.walletCheckedUpTo")}>{t("tools.node.walletHeight", { 1: info.wallet_height })}</Row>
      {info.waiting_transactions !== null && <Row label={t("tools.node.waitingTransactions")}>{info.waiting_transactions}</Row>}
      {light && (
        <Row label={t("tools.node.maybeCancelled")}>
          {info.uncertain_blocks === 0 ? t("tools.node.none") : t("tools.node.uncertainBlocks", { 1: info.uncertain_blocks })}
        </Row>
      )}
      {info.queue_incomplete && <Row label={t("tools.node.paymentsOnTheirWay")}>{t("tools.node.queueIncomplete")}</Row>}
      <Row label={t("tools.node.lastSyncWithNews")}>
        {sync
          ? t("tools.node.lastSync", { 1: fullTime(sync.time, code), 2: sync.height, 3: sync.blocks_checked, 4: sync.blocks_downloaded, 5: sync.blocks_undone })
          : t("tools.node.nothingNew")}
      </Row>
      {info.last_sync_error !== null && (
        <Row label={t("tools.node.lastSyncProblem")}>
          <span className="error">{info.last_sync_error_phrase ? say(info.last_sync_error_phrase) : info.last_sync_error}</span>
        </Row>
      )}
    </dl>
  );
}

function ApprovalForm({ approval, approved }: { approval: ForkApproval; approved(tipHeight: number): void }) {
  const { t, el } = useTexts();
  const [typed, setTyped] = useState("");
  const action = useAction();
  const words = t("tools.node.approveWords");
  const matches = approvalWordsMatch(typed, [words, lookup("en", "tools.node.approveWords")]);
  const reason =
    approval.reason === "too_deep"
      ? t("tools.node.reasonTooDeep", { 1: approval.blocks })
      : t("tools.node.reasonTooFar", { 1: approval.tip_height - approval.fork_height });
  const approve = async () => {
    const ok = await action.run(() => client.approveLightFork(approval.fork, approval.tip));
    if (ok !== undefined) approved(approval.tip_height);
  };
  return (
    <section className="card approval" aria-labelledby="approval-heading">
      <h3 id="approval-heading">{t("tools.node.approveOtherBranch")}</h3>
      <p role="alert" className="warn">
        {t("tools.node.splitAlert", { 1: approval.fork_height, 2: approval.tip_height, 3: reason })}
      </p>
      <p className="warn">{t("tools.node.attackerWarning")}</p>
      <p>{el("tools.node.splitAt", { 1: <span className="mono address">{approval.fork}</span> })}</p>
      <p>{el("tools.node.otherBranchAt", { 1: <span className="mono address">{approval.tip}</span> })}</p>
      <p className="hint">{t("tools.node.approveHint")}</p>
      <label className="field">
            <span>{el("tools.node.typeToApprove", { words: <strong>{words}</strong> })}</span>
            <input value={typed} onChange={(e) => setTyped(e.target.value)} autoComplete="off" spellCheck={false} />
          </label>
          <div className="actions">
            <button type="button" className="primary" disabled={!matches || action.busy} onClick={approve}>
              {t("tools.node.approve")}
            </button>
            {!matches && <span className="hint">{t("tools.node.typeTheWords")}</span>}
          </div>
      <ErrorLine text={action.error} />
    </section>
  );
}

export function ChainCheckPanel({ check }: { check: ChainCheck }) {
  const { t } = useTexts();
  // The success stays shown while the check still carries the approval
  // until the next sync takes it away.
  const [approvedTip, setApprovedTip] = useState<number | null>(null);
  const branches =
    check.branch === "heavier_pending"
      ? t("tools.node.heavierPending", { 1: check.pending_height ?? 0 })
      : check.branch === "needs_approval"
        ? t("tools.node.needsApproval")
        : t("tools.node.noHeavierBranch");
  return (
    <section className="card" aria-labelledby="check-heading">
      <h2 id="check-heading">{t("tools.node.checkedHere")}</h2>
      <dl>
        <Row label={t("tools.node.whatThisAppChecks")}>
          {check.label === "work_only" ? t("tools.node.checksWorkOnly", { 1: check.work_only_from ?? 0 }) : t("tools.node.checksVerified")}
        </Row>
        <Row label={t("tools.node.checkingStartedAt")}>
          {check.started_from ? t("tools.node.startedFrom", { 1: check.started_from }) : t("tools.node.firstBlock")}
        </Row>
        <Row label={t("tools.node.otherBranches")}>{branches}</Row>
        {check.upgrade_from !== null && <Row label={t("tools.node.updateNeeded")}>{t("tools.node.upgradeFrom", { 1: check.upgrade_from })}</Row>}
        {check.checkpoint_outdated && <Row label={t("tools.node.appVersion")}>{t("tools.node.checkpointOutdated")}</Row>}
      </dl>
      {approvedTip !== null ? (
        <p role="status" className="ok">
          {t("tools.node.approved", { 1: approvedTip })}
        </p>
      ) : (
        check.approval && <ApprovalForm key={`${check.approval.fork}:${check.approval.tip}`} approval={check.approval} approved={setApprovedTip} />
      )}
    </section>
  );
}

function KeyChanged({ change, trusted }: { change: NodeKeyChange; trusted(): void }) {
  const { t, el } = useTexts();
  const action = useAction();
  const trust = async () => {
    const ok = await action.run(() => client.trustNodeKey(change.node, change.key));
    if (ok !== undefined) trusted();
  };
  return (
    <div className="card warn-card" role="alert">
      <p>{el("tools.node.keyChanged", { address: <span className="mono">{change.node}</span> })}</p>
      {change.old_key !== "" && (
        <p>
          {t("tools.node.keyBefore")}{" "}
          <span className="mono address" aria-label={t("tools.node.keyBeforeLabel", { address: change.node })}>
            {change.old_key}
          </span>
        </p>
      )}
      <p>
        {t("tools.node.keyShowsNow")}{" "}
        <span className="mono address" aria-label={t("tools.node.keyShowsNowLabel", { address: change.node })}>
          {change.key}
        </span>
      </p>
      <button type="button" onClick={trust} disabled={action.busy}>
        {t("tools.node.trustNewKey")}
      </button>
      <ErrorLine text={action.error} />
    </div>
  );
}

export function Peers({ info }: { info: NodeInfo }) {
  const { t } = useTexts();
  // Nodes whose new key was trusted here; the next answer no longer lists them.
  const [trusted, setTrusted] = useState<NodeKeyChange[]>([]);
  const light = info.mode === "light";
  const direction = (p: NodeInfo["peers"][number]) =>
    p.client ? t("tools.node.clientPeer") : p.inbound ? t("tools.node.inboundPeer") : t("tools.node.outboundPeer");
  return (
    <section className="card" aria-labelledby="peers-heading">
      <h2 id="peers-heading">{light ? t("tools.node.nodesInUseCount", { 1: info.peers.length }) : t("tools.node.peersCount", { 1: info.peers.length })}</h2>
      {info.key_changed_nodes
        .filter((c) => !trusted.some((x) => x.node === c.node && x.key === c.key))
        .map((c) => (
          <KeyChanged key={`${c.node} ${c.key}`} change={c} trusted={() => setTrusted((list) => [...list, c])} />
        ))}
      {trusted.map((c) => (
        <p key={`${c.node} ${c.key}`} role="status" className="ok">
          {t("tools.node.keyTrusted", { address: c.node })}
        </p>
      ))}
      {info.banned_nodes.length > 0 && <p className="warn">{t("tools.node.bannedNodes", { nodes: info.banned_nodes.join(", ") })}</p>}
      <p className="hint">{light ? t("tools.node.encryptionLight") : t("tools.node.encryptionFull")}</p>
      {info.peers.length === 0 ? (
        <p>{t("tools.node.notConnected")}</p>
      ) : light ? (
        <ul aria-label={t("tools.node.nodesInUse")} className="plain">
          {info.peers.map((p) => (
            <li key={p.id}>
              {p.address} <span className="mono">{p.key}</span>
            </li>
          ))}
        </ul>
      ) : (
        <div className="table-wrap">
          <table className="peers">
            <thead>
              <tr>
                <th scope="col">{t("tools.node.address")}</th>
                <th scope="col">{t("tools.node.direction")}</th>
                <th scope="col">{t("tools.node.theirBlock")}</th>
                <th scope="col">{t("tools.node.key")}</th>
              </tr>
            </thead>
            <tbody>
              {info.peers.map((p) => (
                <tr key={p.id}>
                  <td className="mono" data-label={t("tools.node.address")}>
                    {p.address}
                  </td>
                  <td data-label={t("tools.node.direction")}>{direction(p)}</td>
                  <td data-label={t("tools.node.theirBlock")}>{p.height_at_connect !== null ? heightText(p.height_at_connect) : DASH}</td>
                  <td className="mono key" data-label={t("tools.node.key")}>
                    {p.key}
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      )}
    </section>
  );
}

function Relays({ info }: { info: NodeInfo }) {
  const { t } = useTexts();
  return (
    <section className="card" aria-labelledby="relays-heading">
      <h2 id="relays-heading">{t("tools.node.chatRelays")}</h2>
      <p className="hint">{t("tools.node.relayKeysIntro")}</p>
      {info.relay_keys.length > 0 && (
        <ul className="plain" aria-label={t("tools.node.relayKeys")}>
          {info.relay_keys.map((r) => (
            <li key={r.relay}>
              {r.relay}: {r.key !== null ? <span className="mono">{r.key}</span> : t("tools.node.notSeenYet")}
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}

function Log({ lines }: { lines: LogLine[] }) {
  const { t, code } = useTexts();
  const [copy, setCopy] = useState<"idle" | "copied" | "failed">("idle");
  const timer = useRef<ReturnType<typeof setTimeout>>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  const doCopy = async () => {
    clearTimeout(timer.current);
    if (await copyText(logCopyText(lines))) {
      setCopy("copied");
      timer.current = setTimeout(() => setCopy("idle"), 2000);
    } else setCopy("failed");
  };
  return (
    <section className="card" aria-labelledby="log-heading">
      <h2 id="log-heading">{t("tools.node.log")}</h2>
      <p className="hint">{t("tools.node.logIntro")}</p>
      <div className="actions">
        <button type="button" onClick={doCopy} disabled={lines.length === 0}>
          {copy === "copied" ? t("tools.node.copied") : t("tools.node.copyLog")}
        </button>
      </div>
      <ErrorLine text={copy === "failed" ? t("tools.node.copyLogFailed") : null} />
      {lines.length === 0 ? (
        <p>{t("tools.node.nothingLogged")}</p>
      ) : (
        // It scrolls once it is long, so keyboard users must be able to reach it.
        <ol className="log" tabIndex={0} aria-label={t("tools.node.logLines")}>
          {[...lines].reverse().map((l, i) => (
            <li key={lines.length - i}>
              <span className="when">{fullTime(l.time, code)}</span> {l.text}
            </li>
          ))}
        </ol>
      )}
    </section>
  );
}

function Console({ light }: { light: boolean }) {
  const { t } = useTexts();
  const [line, setLine] = useState("");
  const [running, setRunning] = useState(false);
  const [history, setHistory] = useState<ConsoleEntry[]>([]);
  const box = useRef<HTMLInputElement>(null);
  const next = useRef(1);
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);
  if (light)
    return (
      <section className="card" aria-labelledby="console-heading">
        <h2 id="console-heading">{t("tools.node.console")}</h2>
        <p>{t("tools.node.consoleNeedsFull")}</p>
      </section>
    );
  const run = async (e: React.FormEvent) => {
    e.preventDefault();
    const command = line.trim();
    if (command === "" || running) return;
    setRunning(true);
    let output: string;
    let failed = false;
    try {
      output = await client.rpcConsole(command);
    } catch (err) {
      output = errorText(err, t("common.somethingWentWrong"));
      failed = true;
    }
    if (!alive.current) return;
    setHistory((h) => withConsoleEntry(h, { id: next.current++, line: command, output, failed }));
    setRunning(false);
    setLine("");
    requestAnimationFrame(() => box.current?.focus());
  };
  return (
    <section className="card" aria-labelledby="console-heading">
      <h2 id="console-heading">{t("tools.node.console")}</h2>
      <p className="hint">{t("tools.node.consoleIntro")}</p>
      <form className="console-form" onSubmit={run}>
        <label className="field inline">
          {t("tools.node.command")}
          <input ref={box} className="mono" value={line} onChange={(e) => setLine(e.target.value)} autoComplete="off" spellCheck={false} />
        </label>
        <button type="submit" className="primary" disabled={running || line.trim() === ""}>
          {running ? t("tools.node.running") : t("tools.node.run")}
        </button>
      </form>
      {history.length > 0 && (
        <ol className="console" aria-label={t("tools.node.consoleOutput")}>
          {history.map((h) => (
            <li key={h.id} className={h.failed ? "failed" : undefined}>
              <pre className="line">&gt; {h.line}</pre>
              <pre className={h.failed ? "output error" : "output"} data-failed={h.failed ? "true" : undefined}>
                {h.output}
              </pre>
            </li>
          ))}
        </ol>
      )}
    </section>
  );
}

export function NodePage({ headingRef }: { headingRef?: React.RefObject<HTMLHeadingElement | null> }) {
  const { t } = useTexts();
  const load = useLoad<[NodeInfo, LogLine[]]>(() => Promise.all([client.nodeInfo(), client.logs()]), 2000);
  const [info, lines] = load.data ?? [null, []];
  return (
    <section className="node">
      <h1 ref={headingRef} tabIndex={-1}>
        {t("tools.node.heading")}
      </h1>
      <ErrorLine text={load.error} />
      {info === null ? (
        load.error === null && <p className="loading">{t("common.loading")}</p>
      ) : (
        <>
          <section className="card">
            <NodeFacts info={info} />
          </section>
          {info.stake_check && <ChainCheckPanel check={info.stake_check} />}
          <Peers info={info} />
          <Relays info={info} />
        </>
      )}
      <Log lines={lines} />
      {info !== null && <Console light={info.mode === "light"} />}
    </section>
  );
}
