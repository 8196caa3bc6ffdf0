// The slots AppCore keeps for features not built yet. Each is an empty
// type held as an empty pointer: while it is empty the feature answers as
// off or absent (no coin wallet, no price, no chat, no swap records), and
// the work that would use it is skipped. The feature that fills a slot
// replaces its empty type with its own state.
#pragma once

namespace solvenby {

// The Bitcoin wallet, its chain client's factory and its last price.
struct BitcoinSlot {};
// The Litecoin wallet, its chain client's factory and its last price.
struct LitecoinSlot {};
// The Monero state, its scanner, its daemon client's factory and price.
struct MoneroSlot {};
// The Solana state, its client's factory and its last price.
struct SolanaSlot {};
// The Ethereum state, its client's factory and its last price.
struct EthereumSlot {};
// The open wallet's chat state and the public channels' cache.
struct ChatSlot {};
// The swap book, the swap keys reserved for swaps being set up and the
// swap runner's memo.
struct SwapBookSlot {};
// The swap board and the own-offer view.
struct BoardSlot {};
// The in-app test market.
struct MarketSlot {};
// The update state with its configuration from "updates.json".
struct UpdateSlot {};

}  // namespace solvenby
