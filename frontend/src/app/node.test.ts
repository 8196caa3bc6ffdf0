// The Node screen's light-mode parts, which a full node never shows: the
// chain check with a deep split to approve, and nodes whose key changed.
// Rendered to markup in English; outside text must come out as text.
import { createElement, type ReactElement } from "react";
import { renderToStaticMarkup } from "react-dom/server";
import { beforeAll, describe, expect, it, vi } from "vitest";
import type { ChainCheck, NodeInfo, PeerView } from "../contract/types";
import { I18nProvider } from "../i18n/I18n";
import { ChainCheckPanel, Peers } from "./Node";

beforeAll(() => {
  vi.stubGlobal("navigator", { languages: ["en-US"] });
});

const render = (el: ReactElement) => renderToStaticMarkup(createElement(I18nProvider, null, el));
// The markup's text with its tags taken out.
const text = (html: string) => html.replace(/<[^>]*>/g, "").replace(/&#x27;/g, "'");

const HOSTILE = '<img src=x onerror="window.__pwned=1">';

const check = (over: Partial<ChainCheck>): ChainCheck => ({
  label: "verified",
  work_only_from: null,
  branch: "up_to_date",
  pending_height: null,
  approval: null,
  upgrade_from: null,
  checkpoint_outdated: false,
  started_from: null,
  ...over,
});

describe("chain check", () => {
  it.each([
    ["too_deep", "but following it would undo the last 12 blocks this wallet follows. That is more"],
    ["too_far_past_fork", "but it runs 30 blocks past the split, too far for this app to check the stakes created on it. That is more"],
  ])("asks to approve a split that is %s, with the typed words first", (reason, sentence) => {
    const html = render(
      createElement(ChainCheckPanel, {
        check: check({
          branch: "needs_approval",
          approval: { fork: "aa".repeat(32), fork_height: 100, tip: "bb".repeat(32), tip_height: 130, reason, blocks: 12 },
        }),
      }),
    );
    const shown = text(html);
    expect(shown).toContain("A deep split is waiting for your approval (below).");
    expect(shown).toContain("The network split at block 100. Another branch, now reaching block 130,");
    expect(shown).toContain(sentence);
    expect(shown).toContain(`Split at: ${"aa".repeat(32)}`);
    expect(shown).toContain(`Other branch now at: ${"bb".repeat(32)}`);
    expect(html).toContain("To approve, type <strong>follow the other branch</strong>");
    // Nothing is typed yet: the button is off and says why.
    expect(html).toMatch(/<button[^>]*disabled=""[^>]*>Approve<\/button>/);
    expect(shown).toContain("Type the words to approve.");
  });

  it.each([
    [check({ branch: "heavier_pending", pending_height: 140 }), "A heavier branch is waiting for checks (up to block 140)."],
    [check({}), "None with more mining work"],
    [check({ label: "work_only", work_only_from: 77 }), "Mining work only since block 77"],
    [check({ started_from: 5000 }), "Block 5000, the checkpoint this version of the app ships with"],
    [check({ checkpoint_outdated: true }), "Its checkpoint is over 90 days old."],
  ])("without a split to approve shows no form (%#)", (c, sentence) => {
    const shown = text(render(createElement(ChainCheckPanel, { check: c })));
    expect(shown).toContain(sentence);
    expect(shown).not.toContain("Approve the other branch");
  });
});

const peer = (over: Partial<PeerView>): PeerView => ({
  id: 1,
  address: "127.0.0.1:39333",
  inbound: false,
  client: false,
  height_at_connect: null,
  key: "k",
  ...over,
});

const info = (over: Partial<NodeInfo>): NodeInfo => ({
  mode: "light",
  network: "regtest",
  chain_height: 0,
  best_block_hash: "00".repeat(32),
  best_block_time: 0,
  no_block_minutes: null,
  wallet_height: 0,
  waiting_transactions: null,
  peers: [],
  own_key: null,
  relay_keys: [],
  banned_nodes: [],
  key_changed_nodes: [],
  uncertain_blocks: 0,
  queue_incomplete: false,
  stake_check: null,
  last_sync: null,
  last_sync_error: null,
  last_sync_error_phrase: null,
  ...over,
});

describe("peers", () => {
  it("warns of a node whose key changed, offers to trust it, and shows outside text as text", () => {
    const html = render(
      createElement(Peers, {
        info: info({
          peers: [peer({ address: "10.0.0.1:39333", key: "11111111 22222222" })],
          key_changed_nodes: [{ node: HOSTILE, key: "33333333 44444444" }],
          banned_nodes: ["10.0.0.9:39333", HOSTILE],
        }),
      }),
    );
    expect(html).not.toContain("<img");
    const shown = text(html).replace(/&lt;/g, "<").replace(/&gt;/g, ">").replace(/&quot;/g, '"');
    expect(shown).toContain("Nodes in use (1)");
    expect(shown).toContain(`${HOSTILE} shows a different key than before, so it isn't used.`);
    expect(shown).toContain("The key it shows now: 33333333 44444444");
    expect(shown).toContain("Trust its new key");
    expect(shown).toContain(`Set aside for an hour after sending data that did not check out: 10.0.0.9:39333, ${HOSTILE}`);
    expect(shown).toContain("10.0.0.1:39333 11111111 22222222");
  });

  it("names each full-node peer's direction, a client before the side that dialled", () => {
    const html = render(
      createElement(Peers, {
        info: info({
          mode: "full",
          peers: [
            peer({ id: 1, inbound: true, client: true, height_at_connect: 1234 }),
            peer({ id: 2, inbound: true }),
            peer({ id: 3, inbound: false, height_at_connect: 0 }),
          ],
        }),
      }),
    );
    const rows = [...html.matchAll(/<tr>(.*?)<\/tr>/g)].slice(1).map((m) => [...m[1]!.matchAll(/<td[^>]*>(.*?)<\/td>/g)].map((c) => c[1]));
    expect(rows.map((r) => [r[1], r[2]])).toEqual([
      ["A light wallet or chat app connected to us", "#1,234"],
      ["They connected to us", "—"],
      ["We connected to them", "#0"],
    ]);
    expect(text(html)).toContain("Peers (3)");
  });
});
