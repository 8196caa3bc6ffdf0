// What every freshly built AppCore shows, checked the same way in both
// modes: locked, its counters and flags at their start values, every
// feature slot empty, the monitor answering, and the chain doors of its
// mode over a source at genesis. `Fixture` is FullNodeCore or LightCore.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app_core/core/app_core.h"
#include "app_core/testing/core_fixture.h"
#include "consensus/rules/genesis.h"
#include "contract/catalog.h"

namespace solvenby::app_core_testing {

template <class Fixture>
void expect_fresh(Fixture& f, AppMode mode) {
  AppCore& core = *f.core;
  EXPECT_EQ(core.mode(), mode);
  EXPECT_EQ(core.network(), 2);  // regtest: neither main nor test
  EXPECT_FALSE(core.on_main_network());
  EXPECT_EQ(core.wallet_folder(), f.folder.wallet());
  EXPECT_EQ(core.data_folder(), f.folder.data());
  EXPECT_EQ(core.services(), app_core_testing::loopback_services());
  // Construction does no I/O: not even the wallet folder is made.
  EXPECT_FALSE(std::filesystem::exists(f.folder.wallet()));

  // Locked: every kind of wallet function gets the one refusal, unrun.
  EXPECT_FALSE(core.session().wallet_open());
  bool ran = false;
  const auto value = core.session().with_open([&](Wallet&) {
    ran = true;
    return 7;
  });
  ASSERT_FALSE(value);
  EXPECT_EQ(value.error(), contract::Message(kWalletLockedSaid));
  const auto nothing = core.session().with_open([&](Wallet&) { ran = true; });
  ASSERT_FALSE(nothing);
  EXPECT_EQ(nothing.error(), contract::Message(kWalletLockedSaid));
  const auto text = core.session().with_open([&](Wallet&) -> Result<int, std::string> {
    ran = true;
    return fail(std::string("the wallet's own text"));
  });
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error(), contract::Message(kWalletLockedSaid));
  EXPECT_FALSE(ran);
  // The refusal has words, and they are the catalog's.
  EXPECT_FALSE(value.error().english().empty());
  EXPECT_EQ(value.error().english(), contract::english_of("refusals.walletLocked"));

  // Counters: the first notice takes id 1, the next 2.
  EXPECT_EQ(core.settings().take_notice_id(), 1u);
  EXPECT_EQ(core.settings().take_notice_id(), 2u);
  EXPECT_EQ(core.session().session_generation(), 0u);
  EXPECT_EQ(core.last_try_again(), 0u);
  EXPECT_EQ(core.staking().votes_cast(), 0u);
  EXPECT_EQ(core.chat().generation(), 0u);
  EXPECT_EQ(core.coins().monero_generation(), 0u);
  EXPECT_FALSE(core.addresses().scanning());
  EXPECT_FALSE(core.chat().on());
  EXPECT_FALSE(core.swaps().checked());
  EXPECT_EQ(core.settings().utc_offset(), std::nullopt);
  EXPECT_EQ(core.approval().cancellations(), 0u);
  EXPECT_TRUE(core.app_log().lines().empty());
  for (FeatureSlot slot :
       {FeatureSlot::bitcoin, FeatureSlot::litecoin, FeatureSlot::monero, FeatureSlot::solana,
        FeatureSlot::ethereum, FeatureSlot::chat, FeatureSlot::swap_book, FeatureSlot::board,
        FeatureSlot::market}) {
    EXPECT_FALSE(core.slot_filled(slot)) << static_cast<int>(slot);
  }
  // The Solana check is the Solana client's; the Ethereum lookup asks the
  // Ethereum state's servers, none while it is closed.
  ASSERT_TRUE(core.coin_checks().sol_signature_text);
  EXPECT_TRUE(core.coin_checks().sol_signature_text(std::string(88, '2')));
  EXPECT_FALSE(core.coin_checks().sol_signature_text("not a signature"));
  ASSERT_TRUE(core.coin_checks().eth_transaction_known);
  EXPECT_EQ(core.coin_checks().eth_transaction_known(Hash256{}), std::nullopt);

  // The machine monitor is the hardware probe in both modes: whatever this
  // machine lets it read, it answers.
  const std::uint8_t battery = core.machine_monitor().on_battery();
  EXPECT_LE(battery, guards::kNoBattery);
  (void)core.machine_monitor().cpu_temperature();
  (void)core.machine_monitor().available_memory();

  // The chain doors of the mode, over the source at genesis.
  const ports::ChainPorts& chain = core.chain();
  ASSERT_NE(chain.status, nullptr);
  ASSERT_NE(chain.control, nullptr);
  ASSERT_NE(chain.console, nullptr);
  ASSERT_NE(chain.tip_signal, nullptr);
  ASSERT_NE(chain.mining, nullptr);
  const auto tip = chain.status->tip();
  ASSERT_TRUE(tip) << tip.error();
  EXPECT_EQ(tip->height, 0u);
  EXPECT_EQ(tip->id, genesis::block(core.params()).id());
  EXPECT_FALSE(chain.control->stopped());
  const auto line = chain.console->run_line("getblockcount");
  if (mode == AppMode::full_node) {
    EXPECT_NE(chain.votes, nullptr);
    EXPECT_NE(chain.mining->work_source(), nullptr);
    EXPECT_EQ(line, std::string("0"));
  } else {
    EXPECT_EQ(chain.votes, nullptr);
    EXPECT_EQ(chain.mining->work_source(), nullptr);
    ASSERT_FALSE(line);
    EXPECT_EQ(line.error(), ports::kNotInLightMode);
  }
}

}  // namespace solvenby::app_core_testing
