// A relay link without a relay behind it, for the tests of what callers do
// with links: it answers a fixed status and server key and counts requests.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "chat_sync/link/relay_link.h"

namespace solvenby::chat_sync::testing {

class FakeLink final : public RelayLink {
 public:
  FakeLink(RelayStatus status, std::optional<Hash256> server)
      : status_(status), server_(server) {}
  Result<RelayStatus, SyncError> status() override { return status_; }
  Result<RelayPostResult, SyncError> post(const Hash256&, ByteView, std::uint64_t) override {
    return RelayPostResult::Stored;
  }
  Result<RelayPage, SyncError> list_page(std::span<const MailboxRef>, std::uint64_t) override {
    return RelayPage{};
  }
  Result<void, SyncError> send_batch(const MailboxRef&, std::span<const Hash256>) override {
    return {};
  }
  std::optional<Hash256> relay_key() const override { return server_; }

 private:
  RelayStatus status_;
  std::optional<Hash256> server_;
};

// What a fake relay shows: its identity, its server key (none: the link
// knows none), its difficulty; `up` false makes its lookup fail.
struct FakeRelay {
  Hash256 identity;
  std::optional<Hash256> server;
  std::uint8_t difficulty = 0;
  bool relays = true;
  bool up = true;
};

}  // namespace solvenby::chat_sync::testing
