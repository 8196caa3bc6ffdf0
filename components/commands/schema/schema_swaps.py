"""The records and commands of atomic swaps between SLVB and Bitcoin or
Litecoin and of the swap board (merged into contract_schema.py).

A swap starts from agreed terms (reserve_swap_keys hands out the swap
number, key and hash the terms carry; start_swap starts from them) or on
the board (post_swap_offer, withdraw_swap_offer, accept_swap_offer,
confirm_swap_accept). The four that start something or post an offer ask
the user through the lent approver on the blocking pool; the others run
timed. Every body reads its arguments and runs one app-core operation;
every rule on the values is the app core's.

The board's records are the app core's own (app_core/swaps/), and its
rows run the swaps service's board operations."""

from schema_kinds import LATER, Arg, Cmd, Field, Record, Special  # noqa: F401

START = "app_core/swaps/swap_start.h"
BOARD_MESSAGES = "app_core/swaps/board_messages.h"
BOARD_VIEW = "app_core/swaps/board_view.h"
VIEWS = "app_core/swaps/swap_views.h"
SWAPS = "app_core/swaps/swaps.h"
BOOK = "app_core/swaps/swap_book.h"

ENUMS = ()

RECORDS = (
    Record("SwapTerms", "swaps::SwapTerms", (
        Field("counter", "u32"),
        Field("maker", "boolean"),
        Field("give", "enum:Asset"),
        Field("give_amount", "string"),
        Field("get_amount", "string"),
        Field("their_key", "string"),
        Field("hash", "optional:string", "null"),
        Field("our_timeout", "u32"),
        Field("their_timeout", "u32"),
        Field("get", "optional:enum:Asset", "null"),
    ), header=BOOK, writer=True),
    Record("OfferDraft", "offers::OfferDraft", (
        Field("sell_slvb", "boolean"),
        Field("coin", "string"),
        Field("slvb_amount", "string"),
        Field("coin_amount", "string"),
        Field("hours", "u32"),
    ), header=BOARD_MESSAGES, writer=True),
    Record("SwapKeys", "swaps::SwapKeys", (
        Field("counter", "u32"),
        Field("public_key", "string"),
        Field("hash", "string"),
    ), header=START, writer=True),
    Record("SwapView", "swaps::SwapView", (
        Field("counter", "u32"),
        Field("role", "string"),
        Field("give", "string"),
        Field("give_amount", "string"),
        Field("get", "string"),
        Field("get_amount", "string"),
        Field("state", "string"),  # "open", or how it ended ("lost" too)
        Field("status", "string"),
        Field("status_phrase", "optional:phrase"),
        Field("deadline", "optional:string"),
        Field("act_by", "optional:u64"),
        Field("restored", "boolean"),
        Field("problem", "optional:string"),
        Field("created", "u64"),
        Field("they_locked", "boolean"),
        Field("lock_txid", "optional:string"),
        Field("claim_txids", "list:string"),
        Field("refund_txids", "list:string"),
        Field("received", "optional:string"),
        Field("network_fee", "optional:string"),
        Field("problem_phrase", "optional:phrase"),  # none: `problem` is a reason passed on as it came
        Field("deadline_phrase", "optional:phrase"),  # none without act_by
    ), header=VIEWS, writer=True),
    Record("SwapHold", "app::SwapHold", (
        Field("open", "u64"),
        Field("until", "string"),  # in English, for the logs
        Field("act_by", "optional:u64"),  # none: until the swaps finish
        Field("left", "optional:u64"),  # seconds to act_by
        Field("clock", "boolean", "false"),  # shown as a clock time, else as the span left
    ), header=SWAPS, writer=True),
    # The record of "swaps-due.json", written by its own serialize.
    Record("SwapsDueView", "swaps::SwapsDue", (
        Field("open", "u64"),
        Field("act_by", "list:u64"),
    ), header=BOOK),
    Record("OfferView", "offers::OfferView", (
        Field("id", "string"),
        Field("coin", "string"),
        Field("maker_gives_slvb", "boolean"),
        Field("you_get", "string"),
        Field("you_get_amount", "string"),
        Field("you_pay", "string"),
        Field("you_pay_amount", "string"),
        Field("rate", "string"),
        Field("expires", "string"),
        Field("expires_at", "u64"),
        Field("maker", "string"),
        Field("online", "boolean"),
        Field("mine", "boolean"),
        Field("can_accept", "boolean"),
        Field("why_not", "optional:string"),
        Field("lock_fee", "optional:string"),
        Field("collect_fee", "optional:string"),
        Field("refund_fee", "optional:string"),
        Field("expires_phrase", "optional:phrase"),  # `expires` in the page's texts
        Field("why_not_phrase", "optional:phrase"),  # `why_not` in the page's texts
    ), header=BOARD_VIEW, writer=True),
    Record("OfferAcceptView", "offers::OfferAcceptView", (
        Field("id", "string"),
        Field("at", "u64"),
        Field("lapses", "string"),
        Field("ok", "boolean"),
        Field("why_not", "optional:string"),
        Field("lapses_phrase", "optional:phrase"),  # `lapses` in the page's texts
        Field("why_not_phrase", "optional:phrase"),  # `why_not` in the page's texts
    ), header=BOARD_VIEW, writer=True),
    Record("OfferPostResult", "offers::OfferPostResult", (
        Field("state", "string"),
        Field("status", "string"),
        Field("offer", "optional:record:OfferView"),
        Field("accepts", "list:record:OfferAcceptView"),
        Field("problem", "optional:string"),
        Field("problem_kind", "optional:string"),  # "fee_refused": the network refused the posting fee
        Field("problem_reason", "optional:string"),  # the reason given with problem_kind
        Field("status_phrase", "optional:phrase"),  # `status` in the page's texts
        Field("problem_phrase", "optional:phrase"),  # `problem` in the page's texts, where it has them
    ), header=BOARD_VIEW, writer=True),
    Record("SwapBoardInfo", "offers::SwapBoardInfo", (
        Field("available", "boolean"),
        Field("note", "optional:string"),  # why the board can't be used here
        Field("note_phrase", "optional:phrase"),  # its words for the page
        Field("problem", "optional:string"),  # its relays didn't answer the last reading
        Field("fee", "string"),
        Field("offers", "list:record:OfferView"),
        Field("mine", "optional:record:OfferPostResult"),
        Field("problem_phrase", "optional:phrase"),  # the problem in the page's texts
    ), header=BOARD_VIEW, writer=True),
)


def _timed(name, args, reply, page_calls=True):
    return Cmd(name, "timed", "swaps_chat", args, reply, Special("swaps"), page_calls=page_calls)


def _asks(name, args, reply, page_calls=True):
    """A command that starts a swap or posts an offer: the user approves it
    in the lent dialog, on the blocking pool."""
    return Cmd(name, "blocking", "swaps_chat", args, reply, Special("swaps", ("approver",)), page_calls=page_calls)


COMMANDS = (
    _timed("reserve_swap_keys", (), "record:SwapKeys", page_calls=False),
    _asks("start_swap", (Arg("terms", "record:SwapTerms"),), "record:SwapView", page_calls=False),
    _timed("swaps", (), "list:record:SwapView"),
    _timed("swap_detail", (Arg("counter", "u32"),), "optional:record:SwapView"),
    _timed("swap_board", (), "record:SwapBoardInfo"),
    _asks("post_swap_offer", (Arg("draft", "record:OfferDraft"),), "record:OfferPostResult"),
    _timed("withdraw_swap_offer", (), "null"),
    _asks("accept_swap_offer", (Arg("id", "string"),), "record:SwapView"),
    _asks("confirm_swap_accept", (Arg("accept", "string"),), "record:SwapView"),
    _timed("swap_hold", (), "optional:record:SwapHold"),
    _timed("swaps_due", (), "optional:record:SwapsDueView", page_calls=False),
)
