"""The records and commands of the in-app test market (merged into
contract_schema.py). Amounts and prices are decimal texts; the id of a
preview is a number, the id of a placed order a text."""

from schema_kinds import Arg, Cmd, Enum, Field, Plain, Record, Special  # noqa: F401

TRADE = "app_core/trade/records.h"

ENUMS = ()

RECORDS = (
    Record("MarketInfo", "trade::MarketInfo", (
        Field("fee_rate", "string"),
        Field("pool_fee_rate", "string"),
        Field("protocol_fee_rate", "string"),
        Field("test_market", "boolean"),
    ), header=TRADE, writer=True),
    Record("MarketView", "trade::MarketView", (
        Field("base", "string"),
        Field("quote", "string"),
        Field("trading", "boolean"),
        Field("price", "optional:string"),
        Field("reserve_base", "string"),
        Field("reserve_quote", "string"),
        Field("depth_usd", "string"),
    ), header=TRADE, writer=True),
    Record("MarketBalance", "trade::MarketBalance", (
        Field("coin", "string"),
        Field("balance", "string"),
        Field("usd", "optional:string"),
    ), header=TRADE, writer=True),
    Record("BookLevel", "trade::BookLevel", (
        Field("price", "string"),
        Field("total", "string"),
    ), header=TRADE, writer=True),
    Record("MarketBook", "trade::MarketBook", (
        Field("asks", "list:record:BookLevel"),
        Field("bids", "list:record:BookLevel"),
    ), header=TRADE, writer=True),
    Record("MarketOpening", "trade::MarketOpening", (
        Field("market", "string"),
        Field("open_height", "u64"),
        Field("slvb", "string"),
        Field("other", "string"),
        Field("other_coin", "string"),
        Field("price", "optional:string"),
        Field("depositors_slvb", "u64"),
        Field("depositors_other", "u64"),
        Field("depositors_needed", "u64"),
    ), header=TRADE, writer=True),
    Record("OrderView", "trade::OrderView", (
        Field("id", "string"),
        Field("kind", "string"),
        Field("market", "string"),
        Field("amount", "string"),
        Field("trigger_price", "string"),
        Field("expires", "string"),
    ), header=TRADE, writer=True),
    Record("OrderPreview", "trade::OrderPreview", (
        Field("id", "u64"),
        Field("kind", "string"),
        Field("market", "string"),
        Field("holds", "string"),
        Field("holds_coin", "string"),
        Field("price", "string"),
        Field("trigger", "optional:string"),
        Field("expires_days", "u64"),
        Field("sentence", "string"),
    ), header=TRADE, writer=True),
    Record("TradeFee", "trade::TradeFee", (
        Field("pool", "string"),
        Field("fee", "string"),
        Field("coin", "string"),
    ), header=TRADE, writer=True),
    Record("TradePreview", "trade::TradePreview", (
        Field("id", "u64"),
        Field("route", "list:string"),
        Field("pay", "string"),
        Field("pay_coin", "string"),
        Field("receive", "string"),
        Field("receive_coin", "string"),
        Field("minimum", "string"),
        Field("rate", "string"),
        Field("fees", "list:record:TradeFee"),
        Field("price_impact_pct", "string"),
        Field("impact_warning", "boolean"),
        Field("sentence", "string"),
    ), header=TRADE, writer=True),
    Record("TradeResult", "trade::TradeResult", (
        Field("paid", "string"),
        Field("paid_coin", "string"),
        Field("received", "string"),
        Field("received_coin", "string"),
    ), header=TRADE, writer=True),
)

COMMANDS = (
    Cmd("market_info", "timed", "explorer_market", (), "record:MarketInfo", Plain("market", "written")),
    Cmd("markets", "timed", "explorer_market", (), "list:record:MarketView", Plain("market", "written")),
    Cmd("market_balances", "timed", "explorer_market", (), "list:record:MarketBalance",
        Plain("market", "written")),
    Cmd("market_book", "timed", "explorer_market", (Arg("market", "string"),), "record:MarketBook",
        Plain("market", "written")),
    Cmd("market_opening", "timed", "explorer_market", (), "list:record:MarketOpening",
        Plain("market", "written")),
    Cmd("my_orders", "timed", "explorer_market", (), "list:record:OrderView", Plain("market", "written")),
    Cmd("preview_order", "timed", "explorer_market",
        (Arg("market", "string"), Arg("side", "string"), Arg("kind", "string"), Arg("amount", "string"),
         Arg("price", "string"), Arg("trigger", "optional:string", required=False), Arg("expiresDays", "u64")),
        "record:OrderPreview", Plain("market", "written")),
    Cmd("confirm_order", "blocking", "explorer_market", (Arg("id", "u64"),), "string",
        Special("market", ("approver",))),
    Cmd("preview_trade", "timed", "explorer_market",
        (Arg("from", "string"), Arg("to", "string"), Arg("amount", "string"), Arg("maxSlippageBps", "u32")),
        "record:TradePreview", Plain("market", "written")),
    Cmd("confirm_trade", "blocking", "explorer_market", (Arg("id", "u64"),), "record:TradeResult",
        Special("market", ("approver",))),
    Cmd("cancel_order", "timed", "explorer_market", (Arg("id", "string"),), "string", Plain("market", "of")),
)
