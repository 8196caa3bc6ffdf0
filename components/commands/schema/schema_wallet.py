"""The records, enumerations and command arguments of the wallet's recovery words, safety, family backups, status and notices
commands (merged into contract_schema.py)."""

from schema_kinds import Arg, Enum, Field, Record  # noqa: F401

ENUMS = ()

# The reply records; their writers are generated (record_bindings.h).
RECORDS = (
    Record("AppStatus", "app::AppStatus", (
        Field("network", "string"),
        Field("wallet_exists", "boolean"),
        Field("unlocked", "boolean"),
        Field("backup_confirmed", "boolean"),
        Field("preferences", "record:Preferences"),
        Field("family_available", "boolean"),
        Field("mode", "string"),
        Field("swaps_live", "boolean"),
        Field("market_open", "boolean"),
    ), header="app_core/core/status_entries.h", writer=True),
    Record("Notice", "Notice", (
        Field("id", "u64"),
        Field("time", "u64"),
        Field("kind", "enum:NoticeKind"),
        Field("title", "string"),
        Field("body", "string"),
        Field("read", "boolean"),
    ), header="app_core/core/notices.h", writer=True),
    Record("LogLine", "LogLine", (
        Field("time", "u64"),
        Field("text", "string"),
    ), header="app_core/core/app_log.h", writer=True),
    Record("PendingSafetyChange", "app::PendingSafetyChange", (
        Field("daily_limit", "optional:string"),
        Field("large_send", "optional:string"),
        Field("effective_at", "u64"),
    ), header="app_core/core/send_records.h", writer=True),
    Record("UsdSafetyView", "app::UsdSafetyView", (
        Field("daily_limit", "optional:string"),
        Field("large_send", "optional:string"),
        Field("left_today", "optional:string"),
        Field("left_today_busy", "boolean"),
        Field("pending", "optional:record:PendingSafetyChange"),
        Field("price_feed", "boolean"),
        Field("price_feed_off_at", "optional:u64"),
    ), header="app_core/core/send_records.h", writer=True),
    Record("SafetyInfo", "app::SafetyInfo", (
        Field("daily_limit", "optional:string"),
        Field("large_send", "optional:string"),
        Field("left_today", "optional:string"),
        Field("pending", "optional:record:PendingSafetyChange"),
        Field("usd", "record:UsdSafetyView"),
        Field("paused", "boolean"),
        Field("paused_until", "optional:u64"),
        Field("phrase_checked_at", "optional:u64"),
    ), header="app_core/core/send_records.h", writer=True),
    Record("FamilyHolder", "family::Holder", (
        Field("name", "string"),
        Field("given", "boolean"),
    ), header="wallet_core/records/family.h", writer=True),
    Record("FamilyInfo", "family::FamilyRecord", (
        Field("threshold", "u8"),
        Field("count", "u8"),
        Field("created_at", "u64"),
        Field("holders", "list:record:FamilyHolder"),
        Field("files", "list:string"),
    ), header="wallet_core/records/family.h", writer=True),
)

_ANSWERS = (Arg("answers", "list:string", secret=True),)
_PIECES = (Arg("pieces", "list:string", secret=True),)
_LIMITS = (Arg("dailyLimit", "optional:string", required=False),
           Arg("largeSend", "optional:string", required=False),
           Arg("password", "optional:string", required=False, secret=True))

ARGS = {
    # status and notices
    "status": ((), "record:AppStatus"),
    "notices": ((), "list:record:Notice"),
    "mark_notices_read": ((), "null"),
    "logs": ((), "list:record:LogLine"),
    # recovery words and the check-up
    "recovery_word_list": ((), "list:string"),
    "check_recovery_words": ((Arg("phrase", "string", secret=True),), "u64"),
    "backup_words": ((), "list:string"),
    "backup_quiz": ((), "list:u64"),
    "confirm_backup": (_ANSWERS, "boolean"),
    "start_checkup": ((Arg("password", "string", secret=True),), "list:u64"),
    "finish_checkup": (_ANSWERS, "boolean"),
    "cancel_checkup": ((), "null"),
    # spending safety and the price feed
    "safety_info": ((), "record:SafetyInfo"),
    "change_safety": (_LIMITS, "optional:u64"),
    "cancel_safety_change": ((), "null"),
    "change_usd_safety": (_LIMITS, "optional:u64"),
    "cancel_usd_safety_change": ((), "null"),
    "set_price_feed": ((Arg("on", "boolean"),
                        Arg("password", "optional:string", required=False, secret=True)), "optional:u64"),
    # family backups
    "family_info": ((), "optional:record:FamilyInfo"),
    "make_family_pieces": ((Arg("password", "string", secret=True),
                            Arg("threshold", "u8"),
                            Arg("count", "u8"),
                            Arg("names", "list:string")), "list:string"),
    "mark_piece_given": ((Arg("index", "u64"), Arg("given", "boolean")), "null"),
    "delete_family_files": ((), "u64"),
    "piece_word_list": ((), "list:string"),
    "practice_family": (_PIECES, "boolean"),
    "recover_from_family": (_PIECES, "list:string"),
}
