// English: the desktop group of the string tree.
// The program's own windows beside the page, which the shell says from
// these tables (components/contract/catalog.h): the dialogs'
// buttons and notes, the tray, each file dialog's title and filter by its
// command, and the approval requests' texts. A value is said as the
// dialogs say its kind: a moment on the user's clock, a span, an amount;
// a placeholder's option ("{2:about}", "{2:in}", ../../format.ts) as the
// page and the shell both say it.
import type { Tree } from "../../format";

export const desktop = {
  dialog: {
    cancel: "Cancel",
    too_quickly: "That was answered too quickly to have been read. Read it, then answer again: an answer in the next 3 seconds isn't taken.",
    read_first: "Read it first: {1} works in {2} s",
    quit_title: "Quit Solvenby?",
    quit_anyway: "Quit anyway",
    keep_running: "Keep running",
    not_mining: "Not mining",
    stop_mining: "Stop mining",
    open_app: "Open Solvenby",
    quit_app: "Quit Solvenby",
    mining_running: "Mining is running: ",
    mining_paused: "Mining is on, paused: ",
    tip_running: "Solvenby: mining is running",
    tip_paused: "Solvenby: mining is on, paused",
    lane_paused: " (paused)",
    cpu_lane: "CPU mining",
    gpu_lane: "GPU mining",
    helper_tip: " · helper node running: keep the app open to keep voting",
    helper_label: " · Helper node running",
    could_not_show: "Solvenby stopped showing its window",
    could_not_show_text: "The part of Solvenby that draws its window stopped twice within a minute. Restart Solvenby to open it again.",
    restart: "Restart",
    mining_stuck: "Not mining right now: ",
    tip_stuck: "Solvenby: not mining right now",
    lane_stuck: " (hit a problem)",
    lane_waiting: " (waiting for stake votes)",
  },
  file: {
    export_history_csv: {
      title: "Save your full history",
      filter: "Spreadsheet (CSV)",
    },
    save_raw_transaction: {
      title: "Save the transaction",
      filter: "Transaction (hex)",
    },
    export_signing_history: {
      title: "Save the signing history",
      filter: "Signing history (JSON)",
    },
    import_signing_history: {
      title: "Choose a signing history",
      filter: "Signing history (JSON)",
    },
    save_xmr_export: {
      title: "Save your Monero keys, encrypted",
      filter: "Solvenby Monero export",
    },
    prepare_helper_stake: {
      title: "Save your helper's key file (encrypted)",
    },
    make_family_pieces: {
      title: "Choose where to save the pages to print",
    },
    write_inheritance_letter: {
      title: "Choose where to save the letter to print",
    },
    scan_picture: {
      title: "Choose a picture of a QR code",
      filter: "Pictures",
    },
    save: "_Save",
    open: "_Open",
    select: "_Select",
    cancel: "_Cancel",
  },
  quit: {
    // {1} the open swaps; {2} the first moment a swap must be acted on
    // (until), how long until then (for); until_done: none has a time.
    swaps_open: {
      until: {
        one: "A swap is open. Solvenby must be running to finish it, until about {2:about} (in {2:left}). If it isn't running then, you can lose the coins you locked.",
        other: "{1} swaps are open. Solvenby must be running to finish it, until about {2:about} (in {2:left}). If it isn't running then, you can lose the coins you locked.",
      },
      for: {
        one: "A swap is open. Solvenby must be running to finish it, for about {2:length}. If it isn't running then, you can lose the coins you locked.",
        other: "{1} swaps are open. Solvenby must be running to finish it, for about {2:length}. If it isn't running then, you can lose the coins you locked.",
      },
      until_done: {
        one: "A swap is open. Solvenby must keep running until it finishes, or you can lose the coins you locked.",
        other: "{1} swaps are open. Solvenby must keep running until they finish, or you can lose the coins you locked.",
      },
    },
    anyway: "Quit anyway?",
  },
  notice: {
    swap_time: {
      // {1} the first moment a swap must be acted on.
      until: "it needs acting on by about {1:about} (in {1:left})",
      // {1} the time left until a swap must be acted on.
      for: "it needs acting on within about {1:length}",
      until_done: "it is needed until the swap ends",
    },
    swap_reminder: {
      // {1} the first moment a swap must be acted on.
      by: "Unlock Solvenby to finish your swap: it needs acting on by about {1:about} (in {1:left}).",
      // {1} the time left until then.
      within: "Unlock Solvenby to finish your swap: it needs acting on within about {1:length}.",
      title: "A swap needs Solvenby unlocked",
      due: "Unlock Solvenby now to finish your swap: it is due.",
      soon: "Unlock Solvenby to finish your swap: it needs acting on soon.",
    },
    still_running: {
      text: "Solvenby keeps running in the tray. Quit it from the tray icon.",
      title: "Solvenby is still running",
      // {1} how long the swap keeps it running (a notice.swap_time).
      swap: "Solvenby keeps running in the tray for your swap: {1}. Quit it from the tray icon.",
    },
    still_mining: {
      // {1} the running lanes.
      text: "Mining is still on ({1}). Stop it, or quit Solvenby, from the tray icon.",
      title: "Solvenby is still mining",
      // {1} the running lanes, {2} how long the swap keeps it running.
      swap: "Mining is still on ({1}). Stop it, or quit Solvenby, from the tray icon. It also keeps running for your swap: {2}.",
    },
  },
  payment: {
    button: {
      send: "Send",
      move: "Move",
    },
    // {1} the amount, {2} the address.
    send: "Send {1} to\n{2}",
    new_recipient: "This wallet has never paid this address before. Check it.",
    cant_undo: "Payments can't be undone.",
    lookalike: {
      // {1} the address it looks like.
      paid_or_saved: "Warning: this address looks like {1}, which this wallet has paid or saved, but it is a different address. Check every character.",
      // {1} the address it looks like.
      saved: "Warning: this address looks like {1}, which this wallet has saved, but it is a different address. Check every character.",
      // {1} the address it looks like.
      knows: "Warning: this address looks like {1}, which this wallet knows, but it is a different address. Check every character.",
    },
    price: {
      out_of_date: "Prices are out of date, so your daily limit counts at a safer rate until they update.",
      disputed: "Price sources disagree, so your daily limit counts at a safer rate until they agree.",
      young: "This wallet has only just started tracking this coin's price, so your daily limit counts at a safer rate for its first 3 days.",
    },
    // {1} the coin's name, {2} how long ago the estimate was made.
    fee_guess: "The network fee is a guess: no recent {1} blocks could be read, so it uses the estimate from {2} ago. If it is slow, you can speed it up from History.",
    usdc_freeze: "USDC's issuer, Circle, can freeze any address's USDC.",
    // {1} the amount, {2} the wallet's own address.
    move_own: "Move {1} to this wallet's own address\n{2}",
    // {1} the network fee.
    money_stays: "The money stays in this wallet; only the network fee, {1}, is spent.",
    title: {
      text: "Approve this payment",
      // {1} the coin's name.
      coin: "Approve this {1} payment",
    },
    fee: {
      // {1} the network fee, {2} all that leaves.
      text: "Network fee: {1}. In all, {2} leaves this wallet.",
      // {1} the most the network fee can be, {2} the most that leaves.
      at_most: "Network fee: at most {1}. In all, at most {2} leaves this wallet.",
      // {1} the most the network fee can be.
      paid_in_eth: "Network fee: at most {1}, paid in ETH.",
    },
  },
  sol: {
    destination: {
      typo: "this looks like a Bitcoin or Litecoin address with a typo, not a Solana address. Check it: SOL sent to the wrong address can't come back",
      program: "This address isn't an ordinary wallet's: it may belong to a program, or have a typo that still reads as an address. Check it: SOL sent to the wrong address can't come back.",
    },
  },
  eth: {
    warning: {
      no_checksum: "this address has no checksum (its letters are all one case), so a typo can't be caught. Check every character: money sent to the wrong address can't come back",
      // {1} the contract the account handed control to.
      delegated: "This Ethereum account has handed control to a contract ({1}). That contract can move its money. If you didn't do this, your recovery phrase may be known to someone else: move your money to a new wallet.",
      contract: "This Ethereum account holds contract code, which can move its money. If you didn't expect this, move your money to a new wallet.",
      // {1} the contract the account handed control to.
      no_checksum_delegated: "this address has no checksum (its letters are all one case), so a typo can't be caught. Check every character: money sent to the wrong address can't come back. This Ethereum account has handed control to a contract ({1}). That contract can move its money. If you didn't do this, your recovery phrase may be known to someone else: move your money to a new wallet.",
      no_checksum_contract: "this address has no checksum (its letters are all one case), so a typo can't be caught. Check every character: money sent to the wrong address can't come back. This Ethereum account holds contract code, which can move its money. If you didn't expect this, move your money to a new wallet.",
    },
    replace: {
      // {1} the most the new fee can be, {2} how much more of it counts.
      fee: "New network fee: at most {1} ({2} more counts against today's limit).",
    },
    speed_up: {
      // {1} the payment, {2} its address.
      text: "Speed up the payment of {1} to\n{2}\nwith a higher fee.",
      title: "Approve a higher fee",
    },
    cancel: {
      // {1} the payment, {2} its address.
      text: "Cancel the payment of {1} to\n{2}",
      title: "Approve cancelling this payment",
      button: "Cancel payment",
      how: "In its place, this wallet pays itself nothing. If the cancel is in a block first, the payment never happens; if the payment is first, the cancel does nothing.",
    },
    speed_up_cancel: {
      // {1} the payment being cancelled, {2} its address.
      text: "Speed up the cancel of the payment of {1} to\n{2}",
      title: "Approve a higher fee for the cancel",
      how: "What is signed is the cancel again, at a higher fee: this wallet pays itself nothing (0 ETH). If the cancel is in a block first, the payment never happens; if the payment is first, the cancel does nothing.",
      button: "Speed up the cancel",
    },
  },
  xmr: {
    // {1} the most the network fee can be, {2} the most that leaves.
    fee: "Network fee: at most {1}, usually far less. In all, at most {2} leaves this wallet.",
    speed: {
      slower: "Fee speed: Slower (a lower fee; it may take longer).",
      faster: "Fee speed: Faster (a higher fee).",
    },
    faster_capped: "Monero's network fee for Faster is above the most this wallet pays per unit of size right now, so this payment pays that most and may take longer than Faster usually does.",
    payment_id: "This address includes a payment ID, as exchanges use to tell their customers apart. Check it is the one they gave you.",
  },
  age: {
    // How long ago an estimate was made, after "from" and before "ago".
    a_minute: "a minute",
    minutes: { one: "{1} minute", other: "{1} minutes" },
    hours: { one: "{1} hour", other: "{1} hours" },
  },
  swap: {
    start: {
      title: "Start this swap",
      button: "Start swap",
      // {1} what is given, {2} what is got.
      swap: "Swap {1} for {2}.",
      // {1} the coin given.
      locked_now: "Your {1} is locked now, as a payment to a new address. It counts against your sending limit.",
      // {1} the coin given, {2} the coin got.
      locked_later: "Your {1} is locked automatically once their {2} is locked and final, as a payment to a new address. It counts against your sending limit.",
      // {1} the coin given, {2} its lock's network fee, {3} the amount given,
      // {4} the coin got, {5} the network fee of collecting it, {6} the amount got.
      fees: "Network fees: each side pays its own. Locking your {1} costs a network fee of about {2} on top of the {3}; collecting their {4} costs about {5}, which comes out of the {6} you receive. Done shows what really arrived.",
      // {1} the coin given, {2} taking it back's network fee, {3} the amount
      // given.
      refund: "If the swap doesn't finish, taking your {1} back costs about {2}, which comes out of the {3} that comes back.",
      // {1} the coin given, {2} the amount given, {3} the coin got, {4} the
      // amount got; the fees not reckoned.
      fees_unknown: "Network fees: each side pays its own. Locking your {1} costs one on top of the {2}; collecting their {3} costs one that comes out of the {4} you receive. Done shows what really arrived.",
      nobody: "Nobody, including Solvenby, can take the locked coins.",
      keep_open: {
        // {1} the coin given, {2} the moment its lock ends.
        clock: "Keep Solvenby open until the swap says Done (usually 1 to 2 hours). If the other person disappears, your {1} comes back by itself after the lock ends (about {2:about} (in {2:left})), less network fees.",
        // {1} the coin given, {2} how long its lock lasts.
        span: "Keep Solvenby open until the swap says Done (usually 1 to 2 hours). If the other person disappears, your {1} comes back by itself after the lock ends (in about {2:length}), less network fees.",
        // {1} the coin given; its lock ends as it starts.
        now: "Keep Solvenby open until the swap says Done (usually 1 to 2 hours). If the other person disappears, your {1} comes back by itself after the lock ends (now), less network fees.",
      },
    },
  },
  offer: {
    post: {
      // {1} what is offered, {2} what is asked, {3} the hours it stays up.
      offer: {
        one: "Offer {1} for {2}, on the public swap board, for {3} hour.",
        other: "Offer {1} for {2}, on the public swap board, for {3} hours.",
        count: "3",
      },
      title: "Post this swap offer",
      button: "Pay and post",
      // {1} the posting fee, {2} its payment's network fee, {3} both.
      cost: "Posting costs {1}, paid to the Solvenby dev fund, and a network fee of {2} for its payment: {3} leaves your wallet. It isn't refunded.",
      locks_nothing: "Posting locks nothing. When someone accepts, you confirm before anything is locked.",
      keep_open: "Keep Solvenby open while your offer is up: people can only take it while your wallet is online.",
    },
  },
  market: {
    order: {
      // {1} set aside, {2} bought, {3} the highest price, {4} the days it waits.
      limit_buy: {
        one: "Sets aside {1} from your test balance to buy {2} at {3} or less, for up to {4} day. These are test coins in a test market, not your wallet's coins.",
        other: "Sets aside {1} from your test balance to buy {2} at {3} or less, for up to {4} days. These are test coins in a test market, not your wallet's coins.",
        count: "4",
      },
      // {1} set aside, {2} the lowest price, {3} the days it waits.
      limit_sell: {
        one: "Sets aside {1} from your test balance to sell at {2} or more, for up to {3} day. These are test coins in a test market, not your wallet's coins.",
        other: "Sets aside {1} from your test balance to sell at {2} or more, for up to {3} days. These are test coins in a test market, not your wallet's coins.",
        count: "3",
      },
      // {1} set aside, {2} the stop price, {3} the lowest price, {4} the days.
      stop_loss: {
        one: "Sets aside {1} from your test balance to sell if the price falls to {2}, at no less than {3}, for up to {4} day. These are test coins in a test market, not your wallet's coins.",
        other: "Sets aside {1} from your test balance to sell if the price falls to {2}, at no less than {3}, for up to {4} days. These are test coins in a test market, not your wallet's coins.",
        count: "4",
      },
      title: "Order in the test market",
      button: "Place order",
    },
    trade: {
      title: "Trade in the test market",
      button: "Trade",
      // {1} paid, {2} the least received.
      detail: "Trade {1} for at least {2}, from your test balance. These are test coins in a test market, not your wallet's coins.",
    },
  },
  pool: {
    link: {
      title: "Link your addresses to the pool",
      button: "Sign and link",
      intro: "Sign this message with your mining address, so the pool pays the Bitcoin and Litecoin your mining machines earn to this wallet:",
      // {1} the words to sign, as they are.
      words: "“{1}”",
      private: "It can't move money. The pool doesn't show these addresses to people who ask about your mining address.",
      unencrypted: "It can't move money. The pool doesn't show these addresses to people who ask about your mining address, but this pool's link travels unencrypted, so someone watching the connection could see it.",
    },
  },
  sign: {
    title: "Sign a message",
    button: "Sign",
    // {1} the address that signs.
    with_address: "Sign this message with your address\n{1}",
    // {1} the words as shown, exactly as the user gave them.
    words: "“{1}”",
    hidden_characters: "It also holds hidden or control characters, not shown here, that will be signed too. If you didn't put them there, don't sign it.",
    claim: "A signature can't move money, but it can be used to claim you agreed to these words. Only sign words you wrote yourself.",
  },
  stake: {
    // {1} the amount staked, {2} the wait for it to unlock.
    detail: "Stake {1}: it stays in this wallet but is locked until you unstake it, and unlocking then takes about {2:length} or more.",
    title: "Approve staking",
    button: "Stake",
  },
  unstake: {
    // {1} the amount unstaked, {2} the wait until it can be spent.
    detail: "Unstake {1}: it stops earning now and can be spent in about {2:length} at the earliest.",
    // {1} the amount unstaked, {2} the last block it earns from, {3} the wait
    // until that block, {4} the wait until it can be spent.
    detailEarning: "Unstake {1}: it still earns until block {2}, about {3:length} from now, and can be spent in about {4:length} at the earliest.",
    title: "Approve unstaking",
    button: "Unstake",
    // {1} the owner's stake.
    inheritance: "Inheritance plan: unstake the owner's stake of {1}, so it can be claimed later. It stays in the plan.",
  },
  step: {
    // {1} the network fee of a step that moves no coins.
    fee: "Network fee: {1}.",
  },
  helper: {
    register: {
      title: "Register your helper node",
      // {1} the commission, {2} where it is paid, {3} the network fee.
      detail: "Register your helper node. Commission {1}, paid to {2}. The network fee is {3}; no coins move otherwise.",
    },
    update: {
      title: "Change your helper node's terms",
      detail: "Change your helper node's terms. Commission {1}, paid to {2}. The network fee is {3}; no coins move otherwise.",
    },
    retire: {
      title: "Retire your helper node",
      // {1} the network fee.
      detail: "Retire your helper node. The network fee is {1}; no coins move otherwise.",
    },
  },
  speed_up: {
    button: "Speed up",
    // {1} the payment, {2} its address.
    twin: "Pay a higher network fee so {1} to\n{2}\nconfirms sooner.",
    // {1} the fee the faster payment pays.
    new_fee: "New network fee: {1}.",
    unchanged: "The payment itself doesn't change.",
    title: {
      // {1} the coin's name.
      coin: "Speed up this {1} payment",
    },
  },
  finality: {
    title: "Turn on finality signing",
    button: "Turn on",
    sign_here: "Sign finality votes with this wallet's stakes on this computer.",
    only_one_computer: "Sign here only if no other computer with your recovery words signs. If two computers sign at once, your stake can be burned, and burned coins can't be recovered.",
  },
  node_key: {
    title: "Trust a node's new key",
    button: "Trust",
    // {1} the node, {2} the key it shows.
    trust: "Trust the new key that the node {1} now shows:\n{2}",
    only_if: "Do this only if the node's operator read out the same key; otherwise someone may be pretending to be that node. If it shows another key later, it is set aside again.",
  },
  branch: {
    title: "Follow another branch of the chain",
    button: "Follow it",
    // {1} the block the branch splits after, {2} the block it leads to.
    follow: "Follow a branch that replaces the chain's recent history, from the split after block {1} to block {2}.",
    only_if: "Do this only if you know why the chain split: payments shown since the split may change or disappear.",
  },
  connection: {
    title: "Change how the wallet connects",
    button: "Save",
    // {1} the nodes, as the user wrote them.
    light: "From the next start, get the chain from these nodes instead of this computer's own: {1}.",
    // {1} the nodes, as the user wrote them.
    own_and_nodes: "From the next start, use this computer's own node and connect to these nodes: {1}.",
    own: "From the next start, use this computer's own node.",
    open: "Other nodes may connect to this computer, and its internet address becomes public.",
    upnp: "If your router allows it, the wallet asks it to open a port for them (UPnP), so nodes outside your home can reach this one.",
    // {1} the saved nodes no longer used.
    stop_using: "Stop using these saved nodes: {1}.",
    chosen_only: "Only use nodes you chose yourself.",
    stats: "Count this node in Solvenby's network stats: once a day this computer connects to one of Solvenby's seed servers to say it is online, with a random ID for that day and its release. The seed sees this computer's address for that moment, records only its country, and keeps no address.",
  },
  inheritance: {
    // {1} which move (an inheritance.kind), {2} the amount, {3} the address.
    move: "{1}: move {2} to\n{3}",
    kind: {
      start: "Start your inheritance plan",
      claim: "Claim an inheritance",
      end: "End your inheritance plan",
      refresh: "Renew your inheritance plan",
      leftovers: "Move money left behind by an earlier plan",
      other: "An inheritance plan move",
    },
  },
  votes: {
    take_back: {
      // {1} how many stakes.
      text: { one: "Take this stake's block votes back: this wallet signs them again while it is open.", other: "Take these {1} stakes' block votes back: this wallet signs them again while it is open." },
      title: "Approve taking votes back",
      button: "Take back",
    },
    hand_over: {
      // {1} how many stakes, {2} the helper's name and key, cut short with an
      // ellipsis that ends its sentence without a full stop.
      text: { one: "Hand this stake's block votes to {2} Your coins stay in this wallet and only you can unstake them. {2} signs the votes and keeps its commission from each vote's reward. You can take the votes back at any time.", other: "Hand these {1} stakes' block votes to {2} Your coins stay in this wallet and only you can unstake them. {2} signs the votes and keeps its commission from each vote's reward. You can take the votes back at any time." },
      title: "Approve handing votes to a helper",
      button: "Hand over votes",
    },
  },
  // A moment on the user's clock: {1} its time, {2} its day (today,
  // tomorrow, a weekday's name, or its date past the week), each as the
  // language's own rules (ICU, Intl) write them.
  moment: {
    today: "{1} {2}",
    tomorrow: "{1} {2}",
    weekday: "{1} on {2}",
    date: "{1} on {2}",
  },
} satisfies Tree;
