"""The records and commands of Bitcoin, Litecoin and Solana, and of the
point-of-sale till that charges in the first two (merged into
contract_schema.py). Amounts are decimal texts of whole coins as the app
core writes them; fee rates are whole units per virtual byte. Bitcoin and
Litecoin are twins over one set of records, their payments answered by
the app core's twin payments; Solana's are answered by its part of the
app core, one payment at a time."""

from schema_kinds import LATER, Arg, Cmd, Enum, Field, Plain, Record, Special  # noqa: F401

SETTINGS = "app_core/coins/btc_ltc/coin_settings.h"
TWINS = "app_core/coins/btc_ltc/twin_wallets.h"
PAYMENTS = "app_core/coins/btc_ltc/twin_payments.h"
SCHEDULED = "app_core/coins/scheduled_rows.h"
VENPAY = "app_core/coins/venpay/venpay.h"
SOLANA = "app_core/coins/sol/solana.h"

ENUMS = ()

RECORDS = (
    Record("BtcSettings", "app::BtcSettings", (
        Field("enabled", "boolean", "false"),
        Field("keep_in_tray", "boolean", "false"),
    ), header=SETTINGS, writer=True),
    Record("LtcSettings", "app::LtcSettings", (Field("enabled", "boolean", "false"),),
           header=SETTINGS, writer=True),
    Record("SolSettings", "app::SolSettings", (Field("enabled", "boolean", "false"),), header=SOLANA),
    Record("BlockOf", "app::BlockOf", (
        Field("block", "u32"),
        Field("of", "u32"),
    ), header=TWINS, writer=True),
    Record("CoinChainStatus", "app::CoinChainStatus", (
        Field("available", "boolean"),
        Field("enabled", "boolean"),
        Field("running", "boolean"),
        Field("spendable", "string"),
        Field("not_spendable_yet", "string"),
        Field("incoming", "string"),
        Field("change", "string"),
        Field("maturing", "string"),
        Field("confirming", "string"),
        Field("confirming_words", "string"),
        Field("confirming_phrase", "optional:phrase"),
        Field("confirmations_needed", "u32"),
        Field("tip_height", "u32"),
        Field("sync", "string"),
        Field("sync_words", "string"),
        Field("sync_phrase", "phrase"),
        Field("restoring", "optional:record:BlockOf"),
        Field("price_usd", "optional:string"),
        Field("price_fresh", "boolean"),
        Field("network", "string"),
    ), header=TWINS, writer=True),
    Record("BtcGettingReady", "app::BtcGettingReady", (
        Field("checked", "u32"),
        Field("of_about", "u32"),
        Field("secs_left", "u32"),
    ), header=TWINS, writer=True),
    Record("CoinSendPreview", "app::CoinSendPreview", (
        Field("address", "string"),
        Field("amount", "string"),
        Field("fee", "string"),
        Field("total", "string"),
        Field("new_recipient", "boolean"),
        Field("needs_wait", "boolean"),
        Field("fee_per_vbyte", "u64"),
        Field("high_fee", "boolean"),
        Field("price_note", "optional:string"),
        Field("price_note_phrase", "optional:phrase"),
        Field("fee_note", "optional:string"),
        Field("fee_note_phrase", "optional:phrase"),
        Field("lookalike_of", "optional:string"),
    ), header=PAYMENTS, writer=True),
    Record("CoinScheduledSendView", "app::CoinScheduledSendView", (
        Field("id", "u64"),
        Field("address", "string"),
        Field("amount", "string"),
        Field("ready_at", "u64"),
        Field("ready", "boolean"),
        Field("price_note", "optional:string"),
        Field("price_note_phrase", "optional:phrase"),
    ), header=SCHEDULED, writer=True),
    Record("CoinHistoryItem", "app::CoinHistoryItem", (
        Field("txid", "string"),
        Field("sent", "string"),
        Field("received", "string"),
        Field("fee", "optional:string"),
        Field("confirmations", "u32"),
        Field("time", "optional:u64"),
        Field("can_speed_up", "boolean"),
        Field("confirming", "boolean"),
    ), header=TWINS, writer=True),
    Record("VenPaySaleView", "app::VenPaySaleView", (
        Field("id", "u64"),
        Field("coin", "string"),
        Field("coin_name", "string"),
        Field("address", "string"),
        Field("uri", "string"),
        Field("qr", "qr"),
        Field("amount", "string"),
        Field("usd", "string"),
        Field("price_usd", "string"),
        Field("hold_left", "u64"),
        Field("state", "string"),
        Field("state_words", "string"),
        Field("state_phrase", "phrase"),
        Field("received", "string"),
        Field("spend_words", "string"),
        Field("spend_phrase", "optional:phrase"),
    ), header=VENPAY, writer=True),
    Record("SolStatus", "app::SolStatus", (
        Field("available", "boolean"),
        Field("enabled", "boolean"),
        Field("running", "boolean"),
        Field("spendable", "string"),
        Field("not_spendable_yet", "string"),
        Field("sync", "string"),
        Field("sync_words", "string"),
        Field("sync_phrase", "phrase"),
        Field("price_usd", "optional:string"),
        Field("price_fresh", "boolean"),
        Field("network", "string"),
    ), header=SOLANA, writer=True),
    Record("SolSendPreview", "app::SolSendPreview", (
        Field("address", "string"),
        Field("amount", "string"),
        Field("fee", "string"),
        Field("total", "string"),
        Field("new_recipient", "boolean"),
        Field("needs_wait", "boolean"),
        Field("high_fee", "boolean"),
        Field("price_note", "optional:string"),
        Field("price_note_phrase", "optional:phrase"),
        Field("warning", "optional:string"),
        Field("warning_phrase", "optional:phrase"),
    ), header=SOLANA, writer=True),
    Record("SolHistoryItem", "app::SolHistoryItem", (
        Field("txid", "string"),
        Field("sent", "string"),
        Field("received", "string"),
        Field("fee", "optional:string"),
        Field("confirmations", "u32"),
        Field("time", "optional:u64"),
        Field("can_speed_up", "boolean"),
        Field("failed", "boolean"),
        Field("other", "boolean"),
        Field("confirming", "boolean"),
    ), header=SOLANA, writer=True),
    Record("SolHistory", "app::SolHistory", (
        Field("items", "list:record:SolHistoryItem"),
        Field("sync", "string"),
        Field("sync_words", "string"),
        Field("sync_phrase", "phrase"),
        Field("incomplete", "boolean"),
        Field("notes", "list:string"),
        Field("note_phrases", "list:phrase"),
    ), header=SOLANA, writer=True),
)


def _twin(coin):
    """The commands both twins have, for `coin` "btc" or "ltc"."""
    settings = "record:%sSettings" % coin.capitalize()
    return (
        Cmd("%s_settings" % coin, "timed", "btc_ltc_sol", (), settings, Plain("coins", "written")),
        Cmd("set_%s_settings" % coin, "timed", "btc_ltc_sol",
            (Arg("settings", settings), Arg("password", "optional:string", required=False, secret=True)),
            settings, Plain("coins", "written")),
        Cmd("%s_status" % coin, "timed", "btc_ltc_sol", (), "record:CoinChainStatus", Plain("coins", "written")),
        Cmd("%s_receive" % coin, "timed", "btc_ltc_sol", (), "record:ReceiveAddress", Plain("coins", "written")),
        Cmd("prepare_%s_send" % coin, "blocking", "btc_ltc_sol",
            (Arg("address", "string"), Arg("amount", "string"),
             Arg("feePerVbyte", "optional:u64", required=False),
             Arg("all", "optional:boolean", required=False)), "record:CoinSendPreview",
            Plain("coin_payments", "written")),
        Cmd("confirm_%s_send" % coin, "blocking", "btc_ltc_sol", (), "string",
            Special("coin_payments", ("approver",))),
        Cmd("cancel_%s_send" % coin, "timed", "btc_ltc_sol", (), "null", Plain("coin_payments", "null")),
        Cmd("schedule_%s_send" % coin, "blocking", "btc_ltc_sol",
            (Arg("address", "string"), Arg("amount", "string")), "record:CoinScheduledSendView",
            Plain("coin_payments", "written")),
        Cmd("%s_scheduled" % coin, "timed", "btc_ltc_sol", (), "list:record:CoinScheduledSendView",
            Plain("coins", "written")),
        Cmd("prepare_scheduled_%s_send" % coin, "blocking", "btc_ltc_sol",
            (Arg("id", "u64"),), "record:CoinSendPreview", Plain("coin_payments", "written")),
        Cmd("speed_up_%s_send" % coin, "blocking", "btc_ltc_sol", (Arg("txid", "string"),), "string",
            Special("coin_payments", ("approver",))),
        Cmd("%s_history" % coin, "timed", "btc_ltc_sol", (Arg("limit", "u32"),), "list:record:CoinHistoryItem",
            Plain("coins", "written")),
    )


def _sol(name, mode, args, reply, op, writer="written"):
    return Cmd(name, mode, "btc_ltc_sol", args, reply, Plain("solana", writer, op))


SOLANA_COMMANDS = (
    _sol("sol_settings", "timed", (), "record:SolSettings", "settings", "value"),
    _sol("set_sol_settings", "timed", (Arg("settings", "record:SolSettings"),), "record:SolSettings",
         "set_settings", "of"),
    _sol("sol_status", "timed", (), "record:SolStatus", "status"),
    _sol("sol_history", "timed", (Arg("limit", "u32"),), "record:SolHistory", "history"),
    _sol("sol_receive", "timed", (), "record:ReceiveAddress", "receive"),
    _sol("prepare_sol_send", "blocking", (Arg("address", "string"), Arg("amount", "string")),
         "record:SolSendPreview", "prepare_send"),
    Cmd("confirm_sol_send", "blocking", "btc_ltc_sol", (), "string", Special("solana", ("approver",))),
    _sol("cancel_sol_send", "timed", (), "null", "cancel_send", "null"),
    _sol("schedule_sol_send", "blocking", (Arg("address", "string"), Arg("amount", "string")),
         "record:CoinScheduledSendView", "schedule_send"),
    _sol("sol_scheduled", "timed", (), "list:record:CoinScheduledSendView", "scheduled"),
    _sol("prepare_scheduled_sol_send", "blocking", (Arg("id", "u64"),), "record:SolSendPreview",
         "prepare_scheduled_send"),
)


COMMANDS = _twin("btc") + _twin("ltc") + SOLANA_COMMANDS + (
    Cmd("btc_getting_ready", "timed", "btc_ltc_sol", (), "optional:record:BtcGettingReady",
        Plain("coins", "written")),
    # Either twin's scheduled send, by its id in the one list.
    Cmd("cancel_btc_scheduled", "timed", "btc_ltc_sol", (Arg("id", "u64"),), "null", Plain("coins", "of")),
    # US dollars left under today's limit, over both twins.
    Cmd("btc_left_today", "timed", "btc_ltc_sol", (), "optional:string", Plain("coin_payments", "written")),
    # The point-of-sale till.
    Cmd("venpay_total", "timed", "explorer_market", (Arg("lines", "list:string"),), "string",
        Plain("venpay", "of")),
    Cmd("venpay_charge", "timed", "explorer_market", (Arg("total", "string"), Arg("coin", "string")),
        "record:VenPaySaleView", Plain("venpay", "written")),
    Cmd("venpay_sale", "timed", "explorer_market", (Arg("id", "u64"),), "record:VenPaySaleView",
        Plain("venpay", "written")),
    Cmd("venpay_cancel", "timed", "explorer_market", (Arg("id", "u64"),), "record:VenPaySaleView",
        Plain("venpay", "written")),
)
