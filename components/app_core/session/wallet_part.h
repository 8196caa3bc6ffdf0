// WalletPart: what one service keeps of the open wallet for as long as it
// is open (prepared steps, notices already given, sync progress).
//
// The session holds one part of each kind beside the open wallet, under its
// wallet lock: a part is made (default-constructed) the first time its
// service reaches it after a wallet opens, and dropped with the wallet when
// it is locked or replaced, after `close` was given the wallet so the part
// can hand back what it holds in the wallet's stores. A service reaches its
// part only through WalletSession::with_open.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <type_traits>

namespace solvenby {
class Wallet;
}  // namespace solvenby

namespace solvenby::app {

// One slot per kind of part; each part type names its slot as kSlot.
enum class WalletPartSlot : std::size_t {
  sends,     // the prepared payment or stake awaiting confirmation
  staking,   // helper, delegation and finality-signer steps
  notices,   // payment and safety notices already given
  sync,      // what the block sync keeps between its passes
  count,
};

class WalletPart {
 public:
  virtual ~WalletPart() = default;
  // Called once when the part's wallet is locked or replaced, after it was
  // taken out of every service's reach and before it closes. It must not
  // fail the locking: what it cannot hand back is left.
  virtual void close(Wallet&) {}
};

// The parts of one open wallet.
class WalletParts {
 public:
  template <class Part>
  Part& get() {
    static_assert(std::is_base_of_v<WalletPart, Part>);
    auto& slot = parts_[static_cast<std::size_t>(Part::kSlot)];
    if (!slot) slot = std::make_unique<Part>();
    return static_cast<Part&>(*slot);
  }
  void close_all(Wallet& wallet) {
    for (auto& part : parts_)
      if (part) part->close(wallet);
  }

 private:
  std::array<std::unique_ptr<WalletPart>, static_cast<std::size_t>(WalletPartSlot::count)> parts_;
};

}  // namespace solvenby::app
