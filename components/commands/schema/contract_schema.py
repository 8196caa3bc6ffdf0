"""The contract schema: every argument record, every enumeration and all 259
commands of the page's command channel, gathered in one place.

Each command is one `Cmd` entry (schema_kinds.py), with its run mode, group,
arguments, reply kind and body; the entries live beside the records they
carry, in schema_wallet.py, schema_sends.py, schema_mining.py,
schema_node.py, schema_market.py, schema_coins.py, schema_monero.py,
schema_eth.py, schema_chat.py and schema_swaps.py, or below for the app's
settings, the lock and the wallet's creation and for the commands not built
yet. Adding a
command is adding its entry and its service's operation (and, for a special
body, the body).

generate.py writes from it the dispatcher's name table
(components/commands/command_table.inc, each row with its body), the
plain bodies (generated_bodies.cpp) and the page's contract types, record
shape table and command client (frontend/src/contract/), all committed; the
schema test regenerates them and fails on any difference.

Kinds: "string", "boolean", "u8", "u16", "u32", "u64", "i32", "i64", "f32",
"list:<kind>", "optional:<kind>", "enum:<Name>", "record:<Name>", "qr", "phrase"
("f32" is a 32-bit float in its shortest decimal text; one that is not
finite is written null, so it is declared optional).
A "phrase" is a text of the reader's tables named by its key, with its values
by place ("1", "2", ...): each a plain text (a JSON string), a count (a JSON
integer), another phrase ({"key", "values"}) or one of PHRASE_VALUES below,
an object of exactly those keys. Each side words it in its own language.
A command's arguments are listed in reading order; `secret` arguments are
read into the request's wiping arena and never logged.
"""

from schema_kinds import Arg, Cmd, Command, Enum, Field, Plain, Record, Special  # noqa: F401
import schema_chat
import schema_coins
import schema_eth
import schema_market
import schema_mining
import schema_monero
import schema_node
import schema_sends
import schema_swaps
import schema_wallet

ENUMS = (
    Enum("Theme", ("system", "light", "dark")),
    Enum("TextSize", ("normal", "large", "larger")),
    Enum("Mode", ("full", "light")),
    Enum("Asset", ("slvb", "btc", "ltc")),
    Enum("Priority", ("low", "normal", "elevated")),
    Enum("RunsOn", ("this_computer", "server")),
    Enum("BalanceCheck", ("own_node", "light_checked", "light_work_only"), "app::BalanceCheck"),
    Enum("NodeStatus", ("ok", "syncing", "offline", "stuck"), "app::NodeStatus"),
    Enum("FiguresSource", ("verified", "nodes", "unavailable"), "app::FiguresSource"),
    Enum("NoticeKind", ("received", "reward", "security", "chat", "swap", "update"), "NoticeKind"),
    Enum("VoteStatus", ("Confirming", "Final", "Rejected by vote")),
)

# The typed values of a phrase that are objects: (the kind, its keys with
# their kinds). The kind's name is its first key.
PHRASE_VALUES = (
    ("amount", (("amount", "string"), ("coin", "string"))),  # decimal text and ticker ("USD": dollars)
    ("address", (("address", "string"),)),  # shown whole, never translated
    ("time", (("time", "i64"),)),  # a moment, Unix seconds
    ("span", (("span", "u64"),)),  # a length of time, seconds
)

RECORDS = (
    Record("Preferences", "app::Preferences", (
        Field("advanced", "boolean"),
        Field("text_size", "enum:TextSize"),
        Field("notify_received", "boolean", "true"),
        Field("notify_rewards", "boolean", "false"),
        Field("notify_amounts", "boolean", "false"),
        Field("notify_chat", "boolean", "true"),
        Field("high_contrast", "boolean", "false"),
        Field("theme", "enum:Theme", '"system"'),
        Field("chosen", "boolean", "false"),
    )),
    Record("ConnectionSettings", "app::ConnectionSettings", (
        Field("mode", "enum:Mode"),
        Field("nodes", "list:string", "[]"),
        Field("accept_connections", "boolean", "true"),
        Field("upnp_off", "boolean", "false"),
        Field("count_in_stats", "boolean", "false"),
    )),
    Record("AppVersion", "AppVersion", (
        Field("version", "string"),
        Field("network", "string"),
    )),
)

# The app's settings, the lock, the wallet's creation and the page's error
# reports.
_COMMANDS = (
    Cmd("set_screen_protected", "inline", "status", (Arg("on", "boolean"),), "boolean", Special(None)),
    Cmd("app_version", "inline", "status", (), "record:AppVersion", Special(None)),
    Cmd("set_dialog_language", "inline", "status", (Arg("code", "string"),), "null", Special(None)),
    Cmd("seed_nodes", "inline", "status", (), "list:string", Special(None)),
    Cmd("report_page_error", "timed", "status",
        (Arg("screen", "string"), Arg("message", "string"), Arg("stack", "string")), "null", Special(None)),
    Cmd("lock_wallet", "timed", "wallet", (), "null", Plain("session", "null")),
    Cmd("unlock", "timed", "wallet", (Arg("password", "string", secret=True),), "null", Plain("session", "of")),
    Cmd("change_password", "timed", "wallet",
        (Arg("current", "string", secret=True), Arg("new", "string", secret=True)), "null", Plain("session", "of")),
    Cmd("create_wallet", "timed", "wallet", (Arg("password", "string", secret=True),), "null", Special("session")),
    Cmd("restore_wallet", "timed", "wallet",
        (Arg("phrase", "string", secret=True), Arg("password", "string", secret=True)), "null",
        Plain("session", "of", call=("password", "phrase"))),
    Cmd("set_preferences", "timed", "status",
        (Arg("preferences", "record:Preferences"),), "null", Plain("settings", "of")),
    Cmd("set_utc_offset", "timed", "status", (Arg("minutes", "i32"),), "null", Plain("settings", "null"),
        page_calls=False),
    Cmd("connection_settings", "timed", "status", (), "record:ConnectionSettings", Plain("settings", "value")),
    Cmd("set_connection_settings", "blocking", "status",
        (Arg("settings", "record:ConnectionSettings"),), "record:ConnectionSettings",
        Special("settings", ("approver",))),
)

# The commands not built yet whose arguments are not declared either: they
# answer "not built". None is left; a command of a feature still to come
# declares its arguments with a LATER body instead.
_PENDING = ()

ENUMS = (ENUMS + schema_wallet.ENUMS + schema_sends.ENUMS + schema_mining.ENUMS + schema_node.ENUMS
         + schema_market.ENUMS + schema_coins.ENUMS + schema_monero.ENUMS
         + schema_eth.ENUMS + schema_chat.ENUMS + schema_swaps.ENUMS)
RECORDS = (RECORDS + schema_wallet.RECORDS + schema_sends.RECORDS + schema_mining.RECORDS
           + schema_node.RECORDS + schema_market.RECORDS + schema_coins.RECORDS + schema_monero.RECORDS
           + schema_eth.RECORDS + schema_chat.RECORDS + schema_swaps.RECORDS)

# The channel's commands, numbered by group in this order and by name within
# a group.
GROUPS = ("status", "wallet", "own_coin", "inheritance", "mining", "explorer_market", "btc_ltc_sol", "swaps_chat",
          "eth_xmr")

_ALL = (_COMMANDS + schema_wallet.COMMANDS + schema_sends.COMMANDS + schema_mining.COMMANDS
        + schema_node.COMMANDS + schema_market.COMMANDS + schema_coins.COMMANDS + schema_monero.COMMANDS
        + schema_eth.COMMANDS + schema_chat.COMMANDS + schema_swaps.COMMANDS + _PENDING)
_seen = set()
for _c in _ALL:
    assert _c.name not in _seen, "a command declared twice: " + _c.name
    assert _c.group in GROUPS, "a command of no group: " + _c.name
    _seen.add(_c.name)

COMMANDS = tuple(sorted(_ALL, key=lambda c: (GROUPS.index(c.group), c.name)))
