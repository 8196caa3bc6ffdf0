"""The records and commands of Monero (merged into contract_schema.py).
Amounts are decimal texts of whole XMR with at most 12 decimal places; the
passwords of the exports are read into the request's wiping arena."""

from schema_kinds import Arg, Cmd, Field, Plain, Record, Special  # noqa: F401

MONERO = "app_core/coins/xmr/monero.h"
SETTINGS = "app_core/coins/xmr/xmr_settings.h"
HISTORY = "app_core/coins/xmr/xmr_history.h"

ENUMS = ()

RECORDS = (
    Record("XmrStart", "app::XmrStart", (
        Field("address", "string"),
        Field("height", "u64"),
        Field("chosen", "boolean"),
        Field("reset", "boolean"),
    ), header=SETTINGS, writer=True),
    Record("XmrSettingsView", "app::XmrSettingsView", (
        Field("enabled", "boolean"),
        Field("start", "optional:record:XmrStart"),
        Field("own_node", "optional:string"),
        Field("own_node_waiting", "optional:string"),
        Field("own_node_from", "optional:u64"),
    ), header=MONERO, writer=True),
    Record("XmrStatus", "app::XmrStatus", (
        Field("available", "boolean"),
        Field("enabled", "boolean"),
        Field("running", "boolean"),
        Field("spendable", "string"),
        Field("locked", "string"),
        Field("change_on_its_way", "string"),
        Field("waiting", "u64"),
        Field("sync", "string"),
        Field("sync_words", "string"),
        Field("sync_phrase", "phrase"),
        Field("scanned_to", "optional:u64"),
        Field("tip", "optional:u64"),
        Field("scan_from", "optional:u64"),
        Field("heavy_block", "optional:u64"),
        Field("ring_retry", "boolean"),
        Field("price_usd", "optional:string"),
        Field("price_fresh", "boolean"),
        Field("network", "string"),
    ), header=MONERO, writer=True),
    Record("XmrSendPreview", "app::XmrSendPreview", (
        Field("address", "string"),
        Field("amount", "string"),
        Field("max_fee", "string"),
        Field("total", "string"),
        Field("new_recipient", "boolean"),
        Field("needs_wait", "boolean"),
        Field("price_note", "optional:string"),
        Field("price_note_phrase", "optional:phrase"),
        Field("warning", "optional:string"),
        Field("warning_phrase", "optional:phrase"),
        Field("fee_capped", "boolean"),
    ), header=MONERO, writer=True),
    Record("XmrHistoryItem", "app::XmrHistoryItem", (
        Field("txid", "string"),
        Field("outgoing", "boolean"),
        Field("amount", "string"),
        Field("fee", "optional:string"),
        Field("at_most", "boolean"),
        Field("height", "optional:u64"),
        Field("confirmations", "u64"),
        Field("needed", "u64"),
        Field("state", "string"),
        Field("miner", "boolean"),
        Field("unlock_block", "optional:u64"),
        Field("unlock_time", "optional:u64"),
        Field("about_time", "optional:u64"),
        Field("sent_time", "boolean"),
    ), header=HISTORY, writer=True),
    # Written by its body into one buffer sized beforehand (secret texts).
    Record("XmrExport", "app::XmrExportView", (
        Field("network", "string"),
        Field("address", "string"),
        Field("restore_height", "optional:u64"),
        Field("view_key", "string"),
        Field("words", "optional:string"),
        Field("spend_key", "optional:string"),
    ), header=MONERO, writer=True),
    Record("SavedExport", "app::SavedExport", (
        Field("path", "string"),
        Field("full", "boolean"),
        Field("cloud_folder", "boolean", "false"),  # nothing written: the folder looks cloud-synced
    ), header=MONERO, writer=True),
)


def _plain(name, mode, args, reply, op=None, writer="written"):
    return Cmd(name, mode, "eth_xmr", args, reply, Plain("monero", writer, op))


COMMANDS = (
    _plain("xmr_status", "timed", (), "record:XmrStatus", "status"),
    _plain("xmr_settings", "timed", (), "record:XmrSettingsView", "settings"),
    _plain("set_xmr_enabled", "timed", (Arg("enabled", "boolean"),), "record:XmrSettingsView", "set_enabled"),
    # Runs at once in the command's own task: neither timed nor logged as slow.
    _plain("set_xmr_own_node", "direct",
           (Arg("url", "optional:string", required=False),
            Arg("password", "optional:string", required=False, secret=True)),
           "record:XmrSettingsView", "set_own_node"),
    _plain("set_xmr_scan_from", "timed", (Arg("height", "u64"),), "record:XmrSettingsView", "set_scan_from"),
    _plain("set_xmr_scan_from_date", "timed", (Arg("time", "u64"),), "record:XmrSettingsView",
           "set_scan_from_date"),
    _plain("xmr_receive", "timed", (), "record:ReceiveAddress", "receive"),
    _plain("xmr_primary_address", "timed", (), "string", "primary_address", "of"),
    _plain("xmr_history", "timed", (Arg("limit", "u32"),), "list:record:XmrHistoryItem", "history"),
    _plain("xmr_allow_heavy_block", "timed", (), "null", "allow_heavy_block", "of"),
    _plain("xmr_allow_ring_retry", "timed", (), "u64", "allow_ring_retry", "of"),
    Cmd("prepare_xmr_send", "blocking", "eth_xmr",
        (Arg("address", "string"), Arg("amount", "string"), Arg("priority", "optional:enum:Priority", required=False)),
        "record:XmrSendPreview", Special("monero")),
    Cmd("confirm_xmr_send", "blocking", "eth_xmr", (), "string", Special("monero", ("approver",))),
    _plain("cancel_xmr_send", "timed", (), "null", "cancel_send", "null"),
    _plain("schedule_xmr_send", "blocking", (Arg("address", "string"), Arg("amount", "string")),
           "record:CoinScheduledSendView", "schedule_send"),
    _plain("xmr_scheduled", "timed", (), "list:record:CoinScheduledSendView", "scheduled"),
    _plain("prepare_scheduled_xmr_send", "blocking", (Arg("id", "u64"),), "record:XmrSendPreview",
           "prepare_scheduled_send"),
    Cmd("xmr_export", "blocking", "eth_xmr", (Arg("password", "string", secret=True), Arg("full", "boolean")),
        "record:XmrExport", Special("monero")),
    Cmd("save_xmr_export", "blocking", "eth_xmr",
        (Arg("password", "string", secret=True), Arg("full", "boolean"),
         Arg("filePassword", "string", secret=True), Arg("allowCloud", "boolean")),
        "optional:record:SavedExport", Special("monero", ("choose_place",))),
)
