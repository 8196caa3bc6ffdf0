"""The contract schema: every argument record, every enumeration and all 256
commands of the page's command channel, in one place.

generate.py writes from it the dispatcher's name table
(components/commands/command_table.inc, each row with its body), the
plain bodies (generated_bodies.cpp, from schema_bodies.py) and the page's
contract types, record shape table and command client
(frontend/src/contract/), all committed; the schema test regenerates them
and fails on any difference.

Kinds: "string", "boolean", "u8", "u16", "u32", "u64", "i32", "i64", "f32",
"list:<kind>", "optional:<kind>", "enum:<Name>", "record:<Name>", "qr"
("f32" is a 32-bit float in its shortest decimal text; one that is not
finite is written null, so it is declared optional).
A command's arguments are listed in reading order; `args=None` marks a
command whose arguments are not declared yet (its body is not built), and
its client method then takes a free argument object. A command may have its
arguments declared before its body is built (`has_body` false): the page
gets its typed method, the golden argument file pins the object it sends,
and its argument errors join the generated cases once the body reads them. `secret` arguments are
read into the request's wiping arena and never logged.
"""

from schema_kinds import Arg, Command, Enum, Field, Plain, Record, Special  # noqa: F401
import schema_bodies
import schema_mining
import schema_node
import schema_sends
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
        Field("count_in_stats", "boolean", "true"),
    )),
    Record("BtcSettings", None, (
        Field("enabled", "boolean", "false"),
        Field("keep_in_tray", "boolean", "false"),
    )),
    Record("LtcSettings", None, (Field("enabled", "boolean", "false"),)),
    Record("SolSettings", None, (Field("enabled", "boolean", "false"),)),
    Record("EthSettings", None, (Field("enabled", "boolean", "false"),)),
    Record("SwapTerms", None, (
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
    )),
    Record("OfferDraft", None, (
        Field("sell_slvb", "boolean"),
        Field("coin", "string"),
        Field("slvb_amount", "string"),
        Field("coin_amount", "string"),
        Field("hours", "u32"),
    )),
    Record("AppVersion", "AppVersion", (
        Field("version", "string"),
        Field("network", "string"),
    )),
)

# The argument lists of the commands built so far; the others are pending.
_ARGS = {
    "set_screen_protected": ((Arg("on", "boolean"),), "boolean"),
    "app_version": ((), "record:AppVersion"),
    "seed_nodes": ((), "list:string"),
    "lock_wallet": ((), "null"),
    "unlock": ((Arg("password", "string", secret=True),), "null"),
    "change_password": ((Arg("current", "string", secret=True),
                         Arg("new", "string", secret=True)), "null"),
    "create_wallet": ((Arg("password", "string", secret=True),), "null"),
    "restore_wallet": ((Arg("phrase", "string", secret=True),
                        Arg("password", "string", secret=True)), "null"),
    "set_preferences": ((Arg("preferences", "record:Preferences"),), "null"),
    "connection_settings": ((), "record:ConnectionSettings"),
    "set_connection_settings": ((Arg("settings", "record:ConnectionSettings"),),
                                "record:ConnectionSettings"),
}

ENUMS = ENUMS + schema_wallet.ENUMS + schema_sends.ENUMS + schema_mining.ENUMS + schema_node.ENUMS
RECORDS = (RECORDS + schema_wallet.RECORDS + schema_sends.RECORDS + schema_mining.RECORDS
           + schema_node.RECORDS)
for _group in (schema_wallet.ARGS, schema_sends.ARGS, schema_mining.ARGS, schema_node.ARGS):
    for _name in _group:
        assert _name not in _ARGS, "arguments declared twice: " + _name
    _ARGS.update(_group)

# Served, but not called by the page's client.
_NOT_CALLED_BY_PAGE = {"reserve_swap_keys", "start_swap", "swaps_due", "set_utc_offset"}

# Declared arguments whose command still answers "not built".
_BODIES_LATER = schema_sends.BODIES_LATER
for _name in _BODIES_LATER:
    assert _name in _ARGS, "a body is awaited for undeclared arguments: " + _name


def _command(name, mode, group):
    args, reply = _ARGS.get(name, (None, "unknown"))
    built = name not in _BODIES_LATER and (args is not None or name in schema_bodies.BODIES)
    body = schema_bodies.BODIES.get(name)
    assert (body is not None) == built, "a built command needs its body, and only it: " + name
    return Command(name, mode, group, args, reply, name not in _NOT_CALLED_BY_PAGE, name not in _BODIES_LATER,
                   body)


COMMANDS = tuple(_command(*c) for c in (
    # status
    ("allow_through_firewall", "timed", "status"),
    ("announcements", "direct", "status"),
    ("app_version", "inline", "status"),
    ("approve_light_fork", "blocking", "status"),
    ("connection_settings", "timed", "status"),
    ("dismiss_announcement", "direct", "status"),
    ("logs", "timed", "status"),
    ("mark_notices_read", "timed", "status"),
    ("network_stats", "timed", "status"),
    ("network_version_warning", "direct", "status"),
    ("node_info", "timed", "status"),
    ("notices", "timed", "status"),
    ("overview", "timed", "status"),
    ("reachability", "timed", "status"),
    ("restart_app", "timed", "status"),
    ("rpc_console", "timed", "status"),
    ("seed_nodes", "inline", "status"),
    ("set_connection_settings", "blocking", "status"),
    ("set_preferences", "timed", "status"),
    ("set_screen_protected", "inline", "status"),
    ("set_update_auto_check", "direct", "status"),
    ("set_utc_offset", "timed", "status"),
    ("status", "timed", "status"),
    ("trust_node_key", "blocking", "status"),
    ("try_again", "inline", "status"),
    ("update_check", "direct", "status"),
    ("update_install", "blocking", "status"),
    ("update_status", "direct", "status"),
    # wallet
    ("backup_quiz", "timed", "wallet"),
    ("backup_words", "timed", "wallet"),
    ("cancel_checkup", "timed", "wallet"),
    ("cancel_safety_change", "timed", "wallet"),
    ("cancel_usd_safety_change", "timed", "wallet"),
    ("change_password", "timed", "wallet"),
    ("change_safety", "timed", "wallet"),
    ("change_usd_safety", "timed", "wallet"),
    ("check_recovery_words", "timed", "wallet"),
    ("confirm_backup", "timed", "wallet"),
    ("create_wallet", "timed", "wallet"),
    ("delete_family_files", "timed", "wallet"),
    ("family_info", "timed", "wallet"),
    ("finish_checkup", "timed", "wallet"),
    ("lock_wallet", "timed", "wallet"),
    ("make_family_pieces", "blocking", "wallet"),
    ("mark_piece_given", "timed", "wallet"),
    ("piece_word_list", "timed", "wallet"),
    ("practice_family", "blocking", "wallet"),
    ("recover_from_family", "blocking", "wallet"),
    ("recovery_word_list", "timed", "wallet"),
    ("restore_wallet", "timed", "wallet"),
    ("safety_info", "timed", "wallet"),
    ("set_price_feed", "timed", "wallet"),
    ("sign_message", "blocking", "wallet"),
    ("start_checkup", "timed", "wallet"),
    ("unlock", "timed", "wallet"),
    ("verify_message", "timed", "wallet"),
    # own_coin
    ("address_book", "timed", "own_coin"),
    ("cancel_scheduled", "timed", "own_coin"),
    ("cancel_send", "timed", "own_coin"),
    ("check_address", "timed", "own_coin"),
    ("coins", "timed", "own_coin"),
    ("confirm_move", "blocking", "own_coin"),
    ("confirm_send", "blocking", "own_coin"),
    ("export_history_csv", "blocking", "own_coin"),
    ("history", "timed", "own_coin"),
    ("new_address", "timed", "own_coin"),
    ("own_address_info", "timed", "own_coin"),
    ("own_addresses", "timed", "own_coin"),
    ("payment_link", "timed", "own_coin"),
    ("prepare_combine", "timed", "own_coin"),
    ("prepare_scheduled", "timed", "own_coin"),
    ("prepare_send", "timed", "own_coin"),
    ("raw_transaction", "timed", "own_coin"),
    ("read_payment_link", "timed", "own_coin"),
    ("receive", "timed", "own_coin"),
    ("remove_contact", "timed", "own_coin"),
    ("save_contact", "timed", "own_coin"),
    ("save_raw_transaction", "blocking", "own_coin"),
    ("scan_qr", "blocking", "own_coin"),
    ("schedule_send", "timed", "own_coin"),
    ("scheduled", "timed", "own_coin"),
    ("set_address_label", "timed", "own_coin"),
    ("transaction_details", "timed", "own_coin"),
    # inheritance
    ("add_claim", "timed", "inheritance"),
    ("cancel_delegation", "timed", "inheritance"),
    ("cancel_staking", "timed", "inheritance"),
    ("confirm_delegation", "blocking", "inheritance"),
    ("confirm_helper_record", "blocking", "inheritance"),
    ("confirm_staking", "blocking", "inheritance"),
    ("export_signing_history", "blocking", "inheritance"),
    ("heir_code", "timed", "inheritance"),
    ("helper_nodes", "timed", "inheritance"),
    ("helper_payout_address", "timed", "inheritance"),
    ("helper_server_steps", "timed", "inheritance"),
    ("helper_setup", "timed", "inheritance"),
    ("import_signing_history", "blocking", "inheritance"),
    ("inheritance_info", "timed", "inheritance"),
    ("prepare_claim", "timed", "inheritance"),
    ("prepare_claim_unstake", "timed", "inheritance"),
    ("prepare_delegation", "timed", "inheritance"),
    ("prepare_end_plan", "timed", "inheritance"),
    ("prepare_helper_record", "timed", "inheritance"),
    ("prepare_helper_stake", "blocking", "inheritance"),
    ("prepare_move_leftovers", "timed", "inheritance"),
    ("prepare_plan", "timed", "inheritance"),
    ("prepare_plan_refresh", "timed", "inheritance"),
    ("prepare_stake", "timed", "inheritance"),
    ("prepare_unstake", "timed", "inheritance"),
    ("set_finality_signing", "blocking", "inheritance"),
    ("set_stake_name", "timed", "inheritance"),
    ("staking_info", "timed", "inheritance"),
    ("write_inheritance_letter", "blocking", "inheritance"),
    # mining
    ("dev_mine", "timed", "mining"),
    ("link_pool_addresses", "blocking", "mining"),
    ("miner_config", "timed", "mining"),
    ("miner_start", "timed", "mining"),
    ("miner_start_gpu", "timed", "mining"),
    ("miner_status", "timed", "mining"),
    ("miner_stop", "timed", "mining"),
    ("miner_stop_cpu", "timed", "mining"),
    ("miner_stop_gpu", "timed", "mining"),
    ("mining_address", "timed", "mining"),
    ("mining_pools", "timed", "mining"),
    ("pool_holdings", "timed", "mining"),
    ("pool_link", "timed", "mining"),
    # explorer_market
    ("cancel_order", "timed", "explorer_market"),
    ("confirm_order", "blocking", "explorer_market"),
    ("confirm_trade", "blocking", "explorer_market"),
    ("explorer_blocks", "timed", "explorer_market"),
    ("explorer_lookup", "timed", "explorer_market"),
    ("explorer_summary", "timed", "explorer_market"),
    ("market_balances", "timed", "explorer_market"),
    ("market_book", "timed", "explorer_market"),
    ("market_info", "timed", "explorer_market"),
    ("market_opening", "timed", "explorer_market"),
    ("markets", "timed", "explorer_market"),
    ("my_orders", "timed", "explorer_market"),
    ("preview_order", "timed", "explorer_market"),
    ("preview_trade", "timed", "explorer_market"),
    ("venpay_cancel", "timed", "explorer_market"),
    ("venpay_charge", "timed", "explorer_market"),
    ("venpay_sale", "timed", "explorer_market"),
    ("venpay_total", "timed", "explorer_market"),
    # btc_ltc_sol
    ("btc_getting_ready", "timed", "btc_ltc_sol"),
    ("btc_history", "timed", "btc_ltc_sol"),
    ("btc_left_today", "timed", "btc_ltc_sol"),
    ("btc_receive", "timed", "btc_ltc_sol"),
    ("btc_scheduled", "timed", "btc_ltc_sol"),
    ("btc_settings", "timed", "btc_ltc_sol"),
    ("btc_status", "timed", "btc_ltc_sol"),
    ("cancel_btc_scheduled", "timed", "btc_ltc_sol"),
    ("cancel_btc_send", "timed", "btc_ltc_sol"),
    ("cancel_ltc_send", "timed", "btc_ltc_sol"),
    ("cancel_sol_send", "timed", "btc_ltc_sol"),
    ("confirm_btc_send", "blocking", "btc_ltc_sol"),
    ("confirm_ltc_send", "blocking", "btc_ltc_sol"),
    ("confirm_sol_send", "blocking", "btc_ltc_sol"),
    ("ltc_history", "timed", "btc_ltc_sol"),
    ("ltc_receive", "timed", "btc_ltc_sol"),
    ("ltc_scheduled", "timed", "btc_ltc_sol"),
    ("ltc_settings", "timed", "btc_ltc_sol"),
    ("ltc_status", "timed", "btc_ltc_sol"),
    ("prepare_btc_send", "blocking", "btc_ltc_sol"),
    ("prepare_ltc_send", "blocking", "btc_ltc_sol"),
    ("prepare_scheduled_btc_send", "blocking", "btc_ltc_sol"),
    ("prepare_scheduled_ltc_send", "blocking", "btc_ltc_sol"),
    ("prepare_scheduled_sol_send", "blocking", "btc_ltc_sol"),
    ("prepare_sol_send", "blocking", "btc_ltc_sol"),
    ("schedule_btc_send", "blocking", "btc_ltc_sol"),
    ("schedule_ltc_send", "blocking", "btc_ltc_sol"),
    ("schedule_sol_send", "blocking", "btc_ltc_sol"),
    ("set_btc_settings", "timed", "btc_ltc_sol"),
    ("set_ltc_settings", "timed", "btc_ltc_sol"),
    ("set_sol_settings", "timed", "btc_ltc_sol"),
    ("sol_history", "timed", "btc_ltc_sol"),
    ("sol_receive", "timed", "btc_ltc_sol"),
    ("sol_scheduled", "timed", "btc_ltc_sol"),
    ("sol_settings", "timed", "btc_ltc_sol"),
    ("sol_status", "timed", "btc_ltc_sol"),
    ("speed_up_btc_send", "blocking", "btc_ltc_sol"),
    ("speed_up_ltc_send", "blocking", "btc_ltc_sol"),
    # swaps_chat
    ("accept_swap_offer", "blocking", "swaps_chat"),
    ("channel_messages", "blocking", "swaps_chat"),
    ("channel_post", "blocking", "swaps_chat"),
    ("channel_vote", "blocking", "swaps_chat"),
    ("channels", "blocking", "swaps_chat"),
    ("chat_accept_invite", "blocking", "swaps_chat"),
    ("chat_cancel_pending", "blocking", "swaps_chat"),
    ("chat_contacts", "blocking", "swaps_chat"),
    ("chat_create_group", "blocking", "swaps_chat"),
    ("chat_group_add", "blocking", "swaps_chat"),
    ("chat_group_confirm", "blocking", "swaps_chat"),
    ("chat_group_join", "blocking", "swaps_chat"),
    ("chat_group_leave", "blocking", "swaps_chat"),
    ("chat_group_mark_read", "blocking", "swaps_chat"),
    ("chat_group_messages", "blocking", "swaps_chat"),
    ("chat_group_remove", "blocking", "swaps_chat"),
    ("chat_group_send_text", "blocking", "swaps_chat"),
    ("chat_groups", "blocking", "swaps_chat"),
    ("chat_keep_this_chat", "blocking", "swaps_chat"),
    ("chat_mark_read", "blocking", "swaps_chat"),
    ("chat_messages", "blocking", "swaps_chat"),
    ("chat_new_invite", "blocking", "swaps_chat"),
    ("chat_request_payment", "blocking", "swaps_chat"),
    ("chat_restore", "blocking", "swaps_chat"),
    ("chat_send_text", "blocking", "swaps_chat"),
    ("chat_set_name", "blocking", "swaps_chat"),
    ("chat_set_relays", "blocking", "swaps_chat"),
    ("chat_start_fresh", "blocking", "swaps_chat"),
    ("chat_status", "blocking", "swaps_chat"),
    ("chat_tell_paid", "blocking", "swaps_chat"),
    ("confirm_swap_accept", "blocking", "swaps_chat"),
    ("post_swap_offer", "blocking", "swaps_chat"),
    ("reserve_swap_keys", "timed", "swaps_chat"),
    ("scan_chat_invite", "blocking", "swaps_chat"),
    ("start_swap", "blocking", "swaps_chat"),
    ("swap_board", "timed", "swaps_chat"),
    ("swap_detail", "timed", "swaps_chat"),
    ("swap_hold", "timed", "swaps_chat"),
    ("swaps", "timed", "swaps_chat"),
    ("swaps_due", "timed", "swaps_chat"),
    ("withdraw_swap_offer", "timed", "swaps_chat"),
    # eth_xmr
    ("cancel_eth_replace", "timed", "eth_xmr"),
    ("cancel_eth_send", "timed", "eth_xmr"),
    ("cancel_xmr_send", "timed", "eth_xmr"),
    ("confirm_eth_replace", "blocking", "eth_xmr"),
    ("confirm_eth_send", "blocking", "eth_xmr"),
    ("confirm_xmr_send", "blocking", "eth_xmr"),
    ("eth_history", "timed", "eth_xmr"),
    ("eth_receive", "timed", "eth_xmr"),
    ("eth_scheduled", "timed", "eth_xmr"),
    ("eth_settings", "timed", "eth_xmr"),
    ("eth_status", "timed", "eth_xmr"),
    ("eth_waiting", "timed", "eth_xmr"),
    ("prepare_eth_replace", "blocking", "eth_xmr"),
    ("prepare_eth_send", "blocking", "eth_xmr"),
    ("prepare_scheduled_eth_send", "blocking", "eth_xmr"),
    ("prepare_scheduled_xmr_send", "blocking", "eth_xmr"),
    ("prepare_xmr_send", "blocking", "eth_xmr"),
    ("save_xmr_export", "blocking", "eth_xmr"),
    ("schedule_eth_send", "blocking", "eth_xmr"),
    ("schedule_xmr_send", "blocking", "eth_xmr"),
    ("set_eth_settings", "timed", "eth_xmr"),
    ("set_xmr_enabled", "timed", "eth_xmr"),
    ("set_xmr_own_node", "direct", "eth_xmr"),
    ("set_xmr_scan_from", "timed", "eth_xmr"),
    ("set_xmr_scan_from_date", "timed", "eth_xmr"),
    ("xmr_allow_heavy_block", "timed", "eth_xmr"),
    ("xmr_allow_ring_retry", "timed", "eth_xmr"),
    ("xmr_export", "blocking", "eth_xmr"),
    ("xmr_history", "timed", "eth_xmr"),
    ("xmr_primary_address", "timed", "eth_xmr"),
    ("xmr_receive", "timed", "eth_xmr"),
    ("xmr_scheduled", "timed", "eth_xmr"),
    ("xmr_settings", "timed", "eth_xmr"),
    ("xmr_status", "timed", "eth_xmr"),
))

for _name in schema_bodies.BODIES:
    assert any(c.name == _name for c in COMMANDS), "a body for no command: " + _name
