"""Which body answers each built command (merged into contract_schema.py).

A plain body is generated (generate.py writes it into
components/commands/generated_bodies.cpp): it asks the frame for its
service, reads the arguments in the command's order, calls the service's
operation in the command's run mode and writes the reply with the named
writer:
  "of"       reply_of: the result's value as its own JSON, or its sentence
  "written"  reply_written: the value (or the result's) by the records'
             generated writers
  "value"    reply_value: a plain value, never a sentence
  "null"     the operation returns nothing; the reply is null
The service is an app-core handle (session, addresses, activity, sends,
inheritance, staking, mining, status, chain_sync, updates, prices,
settings), "core" for what the app core keeps itself, or None for a static
operation named in full by `op`. `call` lists the argument keys in the
operation's order when it differs from the reading order.

A special body is written by hand in bodies_*.cpp under the command's name
in namespace solvenby::commands::bodies. It names the service it asks the
frame for (None: none) and the lent objects it may take (approver, folders,
firewall, updater, restart, choose_place); the frame refuses any other.
"""

from schema_kinds import Plain, Special

BODIES = {
    # ---- status ----
    "allow_through_firewall": Special("status", ("firewall",)),
    "announcements": Plain("updates", "value"),
    "app_version": Special(None),
    "approve_light_fork": Special("status", ("approver",)),
    "connection_settings": Plain("settings", "value"),
    "dismiss_announcement": Plain("updates", "of"),
    "logs": Plain("settings", "written"),
    "mark_notices_read": Plain("settings", "null"),
    "network_stats": Plain("status", "value"),
    "network_version_warning": Plain("status", "value"),
    "node_info": Plain("status", "of"),
    "notices": Plain("settings", "written"),
    "overview": Plain("status", "written"),
    "reachability": Special("status", ("firewall",)),
    "restart_app": Special(None, ("restart",)),
    "rpc_console": Plain("status", "of"),
    "seed_nodes": Special(None),
    "set_connection_settings": Special("settings", ("approver",)),
    "set_preferences": Plain("settings", "of"),
    "set_screen_protected": Special(None),
    "set_update_auto_check": Plain("updates", "of"),
    "status": Plain("status", "written", op="app_status"),
    "trust_node_key": Special("status", ("approver",)),
    "try_again": Plain("core", "value"),
    "update_check": Special("core", ("updater",)),
    "update_install": Special("core", ("updater", "restart")),
    "update_status": Plain("updates", "value"),
    # ---- wallet ----
    "backup_quiz": Special("session"),
    "backup_words": Special("session"),
    "cancel_checkup": Plain("session", "null"),
    "cancel_safety_change": Plain("sends", "of"),
    "cancel_usd_safety_change": Plain("sends", "of"),
    "change_password": Plain("session", "of"),
    "change_safety": Plain("sends", "of"),
    "change_usd_safety": Plain("sends", "of"),
    "check_recovery_words": Special(None),
    "confirm_backup": Plain("session", "of"),
    "create_wallet": Special("session"),
    "delete_family_files": Plain("session", "of"),
    "family_info": Special("core"),
    "finish_checkup": Plain("session", "of"),
    "lock_wallet": Plain("session", "null"),
    "make_family_pieces": Special("session", ("folders",)),
    "mark_piece_given": Plain("session", "of"),
    "piece_word_list": Plain(None, "value", op="app::WalletSession::piece_word_list"),
    "practice_family": Plain("session", "of"),
    "recover_from_family": Special("session"),
    "recovery_word_list": Plain(None, "value", op="app::WalletSession::recovery_word_list"),
    "restore_wallet": Plain("session", "of", call=("password", "phrase")),
    "safety_info": Plain("sends", "written"),
    "set_price_feed": Plain("sends", "of"),
    "sign_message": Special("addresses", ("approver",)),
    "start_checkup": Special("session"),
    "unlock": Plain("session", "of"),
    "verify_message": Plain("addresses", "written"),
    # ---- own coin ----
    "address_book": Plain("addresses", "written"),
    "cancel_scheduled": Plain("sends", "written"),
    "cancel_send": Plain("sends", "null"),
    "check_address": Plain("addresses", "written"),
    "coins": Plain("activity", "written"),
    "confirm_move": Special("sends", ("approver",)),
    "confirm_send": Special("sends", ("approver",)),
    "export_history_csv": Special("activity", ("choose_place",)),
    "history": Plain("activity", "written"),
    "new_address": Plain("addresses", "written"),
    "own_address_info": Plain("addresses", "written"),
    "own_addresses": Plain("addresses", "written"),
    "payment_link": Plain("activity", "written"),
    "prepare_combine": Plain("sends", "written"),
    "prepare_scheduled": Plain("sends", "written"),
    "prepare_send": Special("sends"),
    "raw_transaction": Plain("activity", "written"),
    "read_payment_link": Plain("activity", "written"),
    "receive": Plain("activity", "written"),
    "remove_contact": Plain("addresses", "written"),
    "save_contact": Plain("addresses", "written"),
    "save_raw_transaction": Special("activity", ("choose_place",)),
    "scan_qr": Special("addresses"),
    "schedule_send": Plain("sends", "written"),
    "scheduled": Plain("activity", "written"),
    "set_address_label": Plain("addresses", "written"),
    "transaction_details": Plain("activity", "written"),
    # ---- staking and inheritance ----
    "add_claim": Plain("inheritance", "written"),
    "cancel_delegation": Plain("staking", "null"),
    "cancel_staking": Plain("staking", "null"),
    "confirm_staking": Special("sends", ("approver",)),
    "export_signing_history": Special("staking", ("choose_place",)),
    "heir_code": Plain("inheritance", "written"),
    "import_signing_history": Special("staking", ("choose_place",)),
    "inheritance_info": Plain("inheritance", "written"),
    "prepare_claim": Plain("inheritance", "written"),
    "prepare_claim_unstake": Plain("inheritance", "written"),
    "prepare_end_plan": Plain("inheritance", "written"),
    "prepare_move_leftovers": Plain("inheritance", "written"),
    "prepare_plan": Plain("inheritance", "written"),
    "prepare_plan_refresh": Plain("inheritance", "written"),
    "prepare_stake": Plain("staking", "written"),
    "prepare_unstake": Plain("staking", "written"),
    "set_finality_signing": Special("staking", ("approver",)),
    "set_stake_name": Plain("staking", "written"),
    "staking_info": Plain("staking", "written"),
    "write_inheritance_letter": Special("inheritance", ("folders",)),
    # ---- mining and pools ----
    "dev_mine": Plain("mining", "of"),
    "link_pool_addresses": Special("prices", ("approver",)),
    "miner_config": Plain("mining", "of"),
    "miner_start": Special("mining"),
    "miner_start_gpu": Special("mining"),
    "miner_status": Special("mining"),
    "miner_stop": Plain("mining", "null"),
    "miner_stop_cpu": Plain("mining", "null"),
    "miner_stop_gpu": Plain("mining", "null"),
    "mining_address": Plain("mining", "of"),
    "mining_pools": Plain("prices", "written"),
    "pool_holdings": Special("prices"),
    "pool_link": Plain("prices", "written"),
    # ---- explorer ----
    "explorer_blocks": Plain("status", "of"),
    "explorer_lookup": Plain("status", "of"),
    "explorer_summary": Plain("status", "of"),
}
