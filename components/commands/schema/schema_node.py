"""The records and commands of the explorer, node tools, updates and
announcements (merged into contract_schema.py)."""

from schema_kinds import Arg, Cmd, Enum, Field, Plain, Record, Special  # noqa: F401

ENUMS = ()

RECORDS = (
    Record("BlockView", "explorer::BlockView", (
        Field("height", "u64"),
        Field("hash", "string"),
        Field("lane", "string"),
        Field("source", "optional:string"),
        Field("votes", "optional:record:VoteTally"),
        Field("status", "enum:VoteStatus"),
    )),
    Record("ExplorerBlocks", "explorer::ExplorerBlocks", (
        Field("light", "boolean"),
        Field("blocks", "list:record:BlockView"),
    )),
    Record("ExplorerLookup", "explorer::ExplorerLookup", (
        Field("light", "boolean"),
        Field("block", "optional:record:BlockView"),
        Field("message", "optional:string"),
    )),
    Record("LaneShare", "explorer::LaneShare", (
        Field("lane", "string"),
        Field("percent", "u32"),
    )),
    Record("ExplorerSummary", "explorer::ExplorerSummary", (
        Field("light", "boolean"),
        Field("final_height", "u64"),
        Field("issued", "optional:string"),
        Field("cap", "string"),
        Field("dev_fund", "optional:string"),
        Field("figures", "enum:FiguresSource"),
        Field("next_halving_height", "u64"),
        Field("next_halving_about", "string"),
        Field("lane_share", "list:record:LaneShare"),
    )),
    Record("PeerView", "app::PeerView", (
        Field("id", "u64"),
        Field("address", "string"),
        Field("inbound", "boolean"),
        Field("client", "boolean"),
        Field("height_at_connect", "optional:u64"),
        Field("key", "string"),
    )),
    Record("RelayKeyView", "app::RelayKeyView", (
        Field("relay", "string"),
        Field("key", "optional:string"),
    )),
    Record("NodeKeyChange", "app::NodeKeyChange", (
        Field("node", "string"),
        Field("key", "string"),
        Field("old_key", "string"),
    )),
    Record("LastSync", "app::LastSync", (
        Field("time", "u64"),
        Field("height", "u64"),
        Field("blocks_checked", "u64"),
        Field("blocks_downloaded", "u64"),
        Field("blocks_undone", "u64"),
    )),
    Record("NodeInfo", "app::NodeInfo", (
        Field("mode", "string"),
        Field("network", "string"),
        Field("chain_height", "u64"),
        Field("best_block_hash", "string"),
        Field("best_block_time", "u64"),
        Field("wallet_height", "u64"),
        Field("waiting_transactions", "optional:u64"),
        Field("peers", "list:record:PeerView"),
        Field("own_key", "optional:string"),
        Field("relay_keys", "list:record:RelayKeyView"),
        Field("banned_nodes", "list:string"),
        Field("key_changed_nodes", "list:record:NodeKeyChange"),
        Field("uncertain_blocks", "u64"),
        Field("queue_incomplete", "boolean"),
        Field("stake_check", "optional:record:ChainCheck"),
        Field("last_sync", "optional:record:LastSync"),
        Field("last_sync_error", "optional:string"),
    )),
    Record("Reachability", "app::Reachability", (
        Field("accepting", "boolean"),
        Field("reachable", "optional:boolean"),
        Field("port", "u16"),
        Field("firewall_rule", "optional:boolean"),
    )),
    Record("CountryCount", "netstats::CountryCount", (
        Field("code", "string"),
        Field("count", "u64"),
    )),
    Record("VersionShare", "netstats::VersionShare", (
        Field("version", "string"),
        Field("share_bp", "u32"),
    )),
    Record("NetworkStatsDay", "netstats::NetworkStatsDay", (
        Field("day", "string"),
        Field("nodes", "u64"),
        Field("founder", "u64"),
        Field("seeds", "u64"),
        Field("countries", "list:record:CountryCount"),
        Field("versions", "list:record:VersionShare"),
        Field("active_addresses", "optional:u64"),
        Field("unspent_stakes", "optional:u64"),
    )),
    Record("ReleaseNotes", "updates::ReleaseNotes", (
        Field("version", "string"),
        Field("notes", "optional:string"),
    )),
    Record("UpdateStatus", "updates::UpdateStatus", (
        Field("current_version", "string"),
        Field("configured", "boolean"),
        Field("off_reason", "optional:string"),
        Field("off_phrase", "optional:phrase"),
        Field("auto_check", "boolean"),
        Field("checking", "boolean"),
        Field("last_checked", "optional:u64"),
        Field("available", "optional:record:ReleaseNotes"),
        Field("downloaded", "boolean"),
        Field("problem", "optional:string"),
        Field("install_note", "string"),
    )),
    Record("AnnouncementView", "AnnouncementView", (
        Field("id", "u64"),
        Field("level", "string"),
        Field("text", "string"),
        Field("issued", "u64"),
        Field("expires", "u64"),
        Field("dismissable", "boolean"),
        Field("can_update_now", "boolean"),
    )),
)

COMMANDS = (
    # the explorer
    Cmd("explorer_summary", "timed", "explorer_market", (), "record:ExplorerSummary", Plain("status", "of")),
    Cmd("explorer_blocks", "timed", "explorer_market",
        (Arg("before", "optional:u64", required=False), Arg("limit", "u32")),
        "record:ExplorerBlocks", Plain("status", "of")),
    Cmd("explorer_lookup", "timed", "explorer_market",
        (Arg("query", "string"),), "record:ExplorerLookup", Plain("status", "of")),
    # node tools
    Cmd("node_info", "timed", "status", (), "record:NodeInfo", Plain("status", "of")),
    Cmd("network_stats", "timed", "status", (), "optional:record:NetworkStatsDay", Plain("status", "value")),
    Cmd("reachability", "timed", "status", (), "record:Reachability", Special("status", ("firewall",))),
    Cmd("allow_through_firewall", "timed", "status", (), "boolean", Special("status", ("firewall",))),
    Cmd("rpc_console", "timed", "status", (Arg("line", "string"),), "string", Plain("status", "of")),
    Cmd("trust_node_key", "blocking", "status",
        (Arg("node", "string"), Arg("key", "string")), "null", Special("status", ("approver",))),
    Cmd("approve_light_fork", "blocking", "status",
        (Arg("fork", "string"), Arg("tip", "string")), "null", Special("status", ("approver",))),
    # updates, announcements and the restart
    Cmd("update_status", "direct", "status", (), "record:UpdateStatus", Plain("updates", "value")),
    Cmd("set_update_auto_check", "direct", "status",
        (Arg("on", "boolean"),), "record:UpdateStatus", Plain("updates", "of")),
    Cmd("announcements", "direct", "status", (), "list:record:AnnouncementView", Plain("updates", "value")),
    Cmd("dismiss_announcement", "direct", "status", (Arg("id", "u64"),), "null", Plain("updates", "of")),
    Cmd("network_version_warning", "direct", "status", (), "optional:string", Plain("status", "value")),
    Cmd("update_check", "direct", "status", (), "record:UpdateStatus", Special("updates", ("updater",))),
    Cmd("update_install", "blocking", "status", (), "null", Special("updates", ("updater", "restart"))),
    Cmd("restart_app", "timed", "status", (), "null", Special(None, ("restart",))),
)
