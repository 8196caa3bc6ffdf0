// A scripted swap board for the page tests: every swap command the Swap
// tab sends (the board, the swaps, the hold, one swap's detail, posting,
// taking, confirming and withdrawing) is answered by a small board of the
// test's own in the page's context, so that each call is seen as it is sent
// and every view of the board is reached without a real one. Its offers and
// swaps carry markup in the texts that come from outside (rates, makers,
// reasons, problems), which the page must show as text.

export const HOSTILE = "<img src=x onerror=alert(1)> <b>bold</b>";
export const OFFER_ID = "a".repeat(64);
export const OWN_ID = "b".repeat(64);
export const ACCEPT_ID = "c".repeat(64);

export function offer(change = {}) {
  return {
    id: OFFER_ID,
    coin: "LTC",
    maker_gives_slvb: false,
    you_get: "LTC",
    you_get_amount: "0.5",
    you_pay: "SLVB",
    you_pay_amount: "250",
    rate: "1 SLVB = 0.002 LTC",
    expires: "in about 5 hours",
    expires_phrase: { key: "soon.selfSwap.inAbout.hours", values: { 1: 5 } },
    expires_at: 2_000_000_000,
    maker: "0123456789ab",
    online: true,
    mine: false,
    can_accept: true,
    why_not: null,
    why_not_phrase: null,
    lock_fee: null,
    collect_fee: null,
    refund_fee: null,
    ...change,
  };
}

export function swapView(change = {}) {
  return {
    counter: 1,
    role: "maker",
    give: "SLVB",
    give_amount: "100",
    get: "BTC",
    get_amount: "0.001",
    state: "open",
    status: "Waiting for the other person to lock their BTC",
    status_phrase: { key: "soon.selfSwap.stands.waitingTheyLock", values: { 1: "BTC" } },
    deadline: "Keep Solvenby open for about 3 hours",
    act_by: 2_000_000_000,
    restored: false,
    problem: null,
    created: 1_790_000_000,
    they_locked: false,
    lock_txid: null,
    claim_txids: [],
    refund_txids: [],
    received: null,
    network_fee: null,
    problem_phrase: null,
    deadline_phrase: { key: "soon.selfSwap.deadlineUntil", values: { 1: { time: 2_000_000_000 }, 2: { span: 10_800 } } },
    ...change,
  };
}

// The scripted board: every call kept with its arguments.
export function scriptedBoard({ posted = false } = {}) {
  const calls = [];
  const ownRow = offer({ id: OWN_ID, coin: "BTC", maker_gives_slvb: true, you_get: "SLVB", you_get_amount: "100", you_pay: "BTC", you_pay_amount: "0.001", rate: "1 SLVB = 0.00001 BTC", maker: "fedcba987654", mine: true, can_accept: false, why_not: "This is your own offer.", why_not_phrase: { key: "refusals.ownOffer" } });
  const board = {
    available: true,
    note: "The swap board's relays aren't answering right now.",
    problem: null,
    problem_phrase: null,
    fee: "0.01",
    offers: [
      offer({ lock_fee: "0.000235", collect_fee: "0.00000712", refund_fee: "0.00000664" }),
      offer({ id: "d".repeat(64), coin: "BTC", you_get: "BTC", you_get_amount: "0.002", you_pay_amount: "300", rate: HOSTILE, maker: HOSTILE, online: false, can_accept: false, why_not: `Its maker's wallet isn't online. ${HOSTILE}` }),
    ],
    mine: null,
  };
  const swaps = [swapView(), swapView({ counter: 2, role: "taker", give: "BTC", give_amount: "0.01", get: "SLVB", get_amount: "900", state: "lost", status: "Ended without your BTC coming back.", status_phrase: { key: "soon.selfSwap.stands.endedLost", values: { 1: "BTC" } }, deadline: null, deadline_phrase: null, act_by: null, problem: HOSTILE, created: 1_780_000_000 })];
  const answers = {
    swap_board: () => board,
    swaps: () => swaps,
    swap_hold: () => ({ open: 1, until: "until it finishes", act_by: null, left: null, clock: false }),
    swap_detail: (a) => swaps.find((s) => s.counter === a.counter) ?? null,
    post_swap_offer: () => {
      board.offers.push(ownRow);
      board.mine = {
        state: "posted",
        status: "On the board. It ends in about 7 days. Keep Solvenby open so people can take it.",
        status_phrase: { key: "soon.selfSwap.offerStatus.onBoard", values: { 1: { key: "soon.selfSwap.inAbout.days", values: { 1: 7 } } } },
        offer: ownRow,
        accepts: [{ id: ACCEPT_ID, at: 1_790_000_000, lapses: "in about 9 minutes", ok: true, why_not: null, why_not_phrase: null, lapses_phrase: { key: "soon.selfSwap.inAbout.minutes", values: { 1: 9 } } }],
        problem: null,
      };
      return { ...board.mine, offer: null, accepts: [] };
    },
    confirm_swap_accept: () => swaps[0],
    withdraw_swap_offer: () => {
      board.offers = board.offers.filter((o) => o.id !== OWN_ID);
      board.mine = { ...board.mine, state: "withdrawn", status: "You took it off the board.", status_phrase: { key: "soon.selfSwap.offerStatus.withdrawn" }, accepts: [] };
      return null;
    },
    // A swap started here that the wallet's records don't show afterwards.
    accept_swap_offer: () => swapView({ counter: 7, role: "taker" }),
  };
  if (posted) answers.post_swap_offer();
  return {
    swaps,
    // While set, the board's ask fails with this text.
    failWith: null,
    of: (cmd) => calls.filter((c) => c.cmd === cmd).map((c) => c.args),
    async install(context) {
      const script = this;
      await context.route(/\/ipc\/(swap_board|swaps|swap_hold|swap_detail|post_swap_offer|accept_swap_offer|confirm_swap_accept|withdraw_swap_offer)$/, async (route) => {
        const cmd = new URL(route.request().url()).pathname.slice("/ipc/".length);
        const args = JSON.parse(route.request().postData() || "{}");
        calls.push({ cmd, args });
        const body = cmd === "swap_board" && script.failWith ? { err: this.failWith } : { ok: answers[cmd](args) };
        await route.fulfill({ status: 200, headers: { "content-type": "application/json" }, body: JSON.stringify(body) });
      });
    },
  };
}
