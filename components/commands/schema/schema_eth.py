"""The records and commands of Ethereum with the USDC token (merged into
contract_schema.py). Amounts are decimal texts: ETH with 18 decimals (typed
with at most 9), USDC with 6; payment ids are "0x" and 64 hex digits."""

from schema_kinds import Arg, Cmd, Field, Plain, Record, Special  # noqa: F401

ETHEREUM = "app_core/coins/eth/ethereum.h"
SETTINGS = "app_core/coins/eth/eth_settings.h"
ROWS = "app_core/coins/eth/eth_rows.h"

ENUMS = ()

RECORDS = (
    Record("EthSettings", "app::EthSettings", (Field("enabled", "boolean", "false"),),
           header=SETTINGS, writer=True),
    Record("EthStatus", "app::EthStatus", (
        Field("available", "boolean"),
        Field("enabled", "boolean"),
        Field("running", "boolean"),
        Field("eth_spendable", "string"),
        Field("eth_confirming", "string"),
        Field("usdc_spendable", "string"),
        Field("usdc_confirming", "string"),
        Field("usdc_problem", "optional:string"),
        Field("usdc_problem_phrase", "optional:phrase"),
        Field("waiting", "u64"),
        Field("waiting_words", "optional:string"),
        Field("waiting_phrase", "optional:phrase"),
        Field("sync", "string"),
        Field("sync_words", "string"),
        Field("sync_phrase", "phrase"),
        Field("delegation_warning", "optional:string"),
        Field("delegation_warning_phrase", "optional:phrase"),
        Field("price_usd", "optional:string"),
        Field("price_fresh", "boolean"),
        Field("network", "string"),
    ), header=ETHEREUM, writer=True),
    Record("EthSendPreview", "app::EthSendPreview", (
        Field("asset", "string"),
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
    ), header=ETHEREUM, writer=True),
    Record("EthWaitingPayment", "app::EthWaitingPayment", (
        Field("id", "string"),
        Field("nonce", "u64"),
        Field("asset", "string"),
        Field("amount", "string"),
        Field("to", "string"),
        Field("minutes", "u64"),
        Field("cancelled", "boolean"),
        Field("max_fee", "string"),
    ), header=ETHEREUM, writer=True),
    Record("EthReplacePreview", "app::EthReplacePreview", (
        Field("id", "string"),
        Field("kind", "string"),
        Field("asset", "string"),
        Field("amount", "string"),
        Field("to", "string"),
        Field("new_fee", "string"),
        Field("extra_fee", "string"),
        Field("asks_high_fee", "boolean", "false"),
        Field("fee_cap", "optional:string"),
    ), header=ETHEREUM, writer=True),
    Record("EthHistoryItem", "app::eth_history::EthHistoryItem", (
        Field("id", "string"),
        Field("asset", "string"),
        Field("direction", "string"),
        Field("amount", "string"),
        Field("counterparty", "optional:string"),
        Field("fee", "optional:string"),
        Field("fee_is_max", "boolean"),
        Field("status", "string"),
        Field("status_words", "string"),
        Field("status_phrase", "phrase"),
        Field("block", "optional:u64"),
        Field("time", "optional:u64"),
        Field("time_estimated", "boolean"),
        Field("derived", "boolean"),
    ), header=ROWS, writer=True),
    Record("EthHistory", "app::eth_history::EthHistory", (
        Field("items", "list:record:EthHistoryItem"),
        Field("sync", "string"),
        Field("sync_words", "string"),
        Field("sync_phrase", "phrase"),
        Field("incomplete", "boolean"),
        Field("notes", "list:string"),
        Field("note_phrases", "list:phrase"),
    ), header=ROWS, writer=True),
)


def _plain(name, mode, args, reply, op, writer="written"):
    return Cmd(name, mode, "eth_xmr", args, reply, Plain("ethereum", writer, op))


COMMANDS = (
    _plain("eth_settings", "timed", (), "record:EthSettings", "settings"),
    _plain("set_eth_settings", "timed", (Arg("settings", "record:EthSettings"),), "record:EthSettings",
           "set_settings"),
    _plain("eth_status", "timed", (), "record:EthStatus", "status"),
    _plain("eth_history", "timed", (Arg("limit", "u32"),), "record:EthHistory", "history"),
    _plain("eth_receive", "timed", (), "record:ReceiveAddress", "receive"),
    _plain("prepare_eth_send", "blocking",
           (Arg("asset", "string"), Arg("address", "string"), Arg("amount", "string"), Arg("speed", "string"),
            Arg("all", "optional:boolean", required=False),
            Arg("confirmHighFee", "optional:boolean", required=False)),
           "record:EthSendPreview", "prepare_send"),
    Cmd("confirm_eth_send", "blocking", "eth_xmr", (), "string", Special("ethereum", ("approver",))),
    _plain("cancel_eth_send", "timed", (), "null", "cancel_send", "null"),
    _plain("schedule_eth_send", "blocking",
           (Arg("asset", "string"), Arg("address", "string"), Arg("amount", "string")),
           "record:CoinScheduledSendView", "schedule_send"),
    _plain("eth_scheduled", "timed", (), "list:record:CoinScheduledSendView", "scheduled"),
    _plain("prepare_scheduled_eth_send", "blocking", (Arg("id", "u64"),), "record:EthSendPreview",
           "prepare_scheduled_send"),
    _plain("eth_waiting", "timed", (), "list:record:EthWaitingPayment", "waiting"),
    _plain("prepare_eth_replace", "blocking",
           (Arg("id", "string"), Arg("kind", "string"), Arg("confirmHighFee", "boolean")),
           "record:EthReplacePreview", "prepare_replace"),
    Cmd("confirm_eth_replace", "blocking", "eth_xmr", (), "string", Special("ethereum", ("approver",))),
    _plain("cancel_eth_replace", "timed", (), "null", "cancel_replace", "null"),
)
