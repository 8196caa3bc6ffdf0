#!/usr/bin/env python3
"""A stake delegated to a helper node, with the chain mined past the
checkpoint that puts the delegation in force, in the real program, the
helper taking a 10 % commission.

Two instances of solvenby_automation, X and Y, each with its own data
folder, home, session bus, keyring and WebKitWebDriver (ProgramInstance in
program_driver.py), share one Xvfb and one regtest solvenby_test_node that
mines on request. X runs a helper node on this computer, staked and
registered, beside a stake of its own; Y stakes too and, on its Earn tab as
a user does, hands that stake's votes to X's helper. Three stakes are the
fewest that open the regtest voting, and with three every stake is drawn
for every block, whose template needs three votes: each block waits for
the vote of every stake. The delegation checkpoint comes every 20 blocks
and the stake snapshots every 10, so from the checkpoint's eleventh block
on the vote for Y's stake is the helper's to sign, and its reward, with the
helper's commission, is paid to two: Y and the helper (the coinbase shape
that once halted the chain when the template and the block check counted
the funds' cut differently).

The chain is then mined block by block to the checkpoint's fifteenth: every
block the test node builds is taken (a vote the chain would refuse must
never reach a template, and the vote the chain wants must come; the node
puts every template through its block check and says in its log whatever
it had to drop, which must be nothing), each
carries its three votes, both wallets follow the tip, and the helper has
carried two votes a block since, its own stake's and Y's.

The steps the test is not about (staking, the helper's stake and record)
go through the page's command channel, each approval answered in the
program's dialog; the delegation goes through the page.

Every wait has a deadline and polls; the drivers, the programs, the buses,
the node and the X server are killed when the test ends, however it ends.

Usage: helper_delegation_e2e_test.py AUTOMATION_PROGRAM TEST_NODE SHOTS_FOLDER
"""

import json
import os
import sys
import unittest
from decimal import Decimal

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "testing"))
from program_driver import ProgramTestCase, button, heading, until  # noqa: E402

AUTOMATION_PROGRAM, TEST_NODE, SHOTS = sys.argv[1:4] if len(sys.argv) >= 4 else ("", "", "")
PASSWORD = "correct horse battery"
# The regtest network's delegation checkpoint and stake snapshot intervals.
EPOCH = 20
SNAPSHOT = 10
HELPER = "Oak"
SIDEBAR_EARN = '//nav[contains(@class, "sidebar")]//button[normalize-space(.)="Earn"]'

# A command sent on the page's channel, its answer kept under its number
# for CALL_READ: a command that asks for approval answers only once its
# dialog is.
CALL_START = """
const [id, cmd, args] = arguments;
if (!window.solvenby) return false;
window.__calls = window.__calls || {};
window.__calls[id] = null;
window.solvenby.post({cmd, args: JSON.stringify(args)}).then(
  (text) => { window.__calls[id] = {text}; },
  (e) => { window.__calls[id] = {text: JSON.stringify({err: String(e)})}; });
return true;
"""
CALL_READ = "return (window.__calls || {})[arguments[0]] || null;"


class HelperDelegationEndToEndTest(ProgramTestCase):
    test_node_program = TEST_NODE
    folder_prefix = "solvenby-helper-e2e-"
    shots_folder = SHOTS
    shot_prefix = "helper-e2e-"

    calls = 0

    def command(self, d, cmd, args=None, approve=None):
        """The answer of `cmd` with `args` in the page of `d`, failing on
        its error; with `approve`, the program's dialog of that title is
        answered yes on the way."""
        self.calls += 1
        call = self.calls
        until("the page's command channel", lambda: d.execute(CALL_START, call, cmd, args or {}), 60)
        if approve:
            self.approve_in_dialog(title=approve)
        answer = json.loads(until(f"the answer to {cmd}", lambda: d.execute(CALL_READ, call), 120)["text"])
        if "ok" not in answer:
            raise AssertionError(f"{cmd} {args}: {answer}")
        return answer["ok"]

    def tip(self):
        return self.node.ask("getblockcount")

    def mine(self, count):
        """`count` blocks, one at a time, each mined once the latest block
        has the votes it needs; any other refusal fails the test. The
        heights reached."""
        heights = []
        for _ in range(count):
            before = self.tip()

            def mined():
                try:
                    self.node.ask(f"generatetoaddress 1 {self.x_address}")
                except AssertionError as e:
                    if "waiting for stake votes" in str(e):
                        return None
                    raise AssertionError(f"the block after {before} was refused: {e}") from None
                return True

            until(f"the block after {before}", mined, 120, every=0.5)
            heights.append(self.tip())
            self.assertEqual(heights[-1], before + 1)
        return heights

    def mine_to(self, height):
        if height > self.tip():
            self.mine(height - self.tip())

    def followed(self, height):
        """Both wallets at `height` at least."""
        for name, d in (("X", self.x), ("Y", self.y)):
            until(f"{name} at block {height}",
                  lambda: self.command(d, "overview")["wallet_height"] >= height, 120, every=0.5)

    def sent_and_mined(self, txid):
        until(f"{txid} at the test node", lambda: txid in self.node.ask("getrawmempool"), 60)
        self.mine(1)

    def staked(self, d, amount):
        self.followed(self.tip())
        self.command(d, "prepare_stake", {"amount": amount})
        self.sent_and_mined(self.command(d, "confirm_staking", approve="Approve staking"))

    def spendable_at_least(self, d, name, amount):
        try:
            until(f"{amount} SLVB spendable at {name}",
                  lambda: Decimal(self.command(d, "staking_info")["spendable"]) >= amount, 180, every=1)
        except AssertionError:
            raise AssertionError(f"{name}: {self.command(d, 'staking_info')['spendable']} SLVB spendable") from None

    def helper(self):
        return self.command(self.x, "helper_setup")["mine"]

    def test_a_stake_delegated_to_a_helper_keeps_the_chain_growing_past_its_checkpoint(self):
        self.x = self.driver
        self.y = self.add_instance("y").driver
        for d in (self.x, self.y):
            d.start(self.capabilities(AUTOMATION_PROGRAM))
            d.one(heading("Welcome to Solvenby"), seconds=180)
            self.create_wallet(PASSWORD, driver=d)
        self.x_address = self.own_receive_address(self.x)
        y_address = self.own_receive_address(self.y)
        # Coinbases of about 3 SLVB to the miner, spendable after 100
        # blocks: 45 for X's 110 SLVB of stakes, 7 for Y's 12.
        self.node.ask(f"generatetoaddress 45 {self.x_address}")
        self.node.ask(f"generatetoaddress 7 {y_address}")
        self.node.ask("generate 100")
        self.spendable_at_least(self.x, "X", 115)
        self.spendable_at_least(self.y, "Y", 13)

        # X's helper node, staked and registered, on this computer.
        self.command(self.x, "prepare_helper_stake", {"amount": "100", "runsOn": "this_computer", "password": None})
        self.sent_and_mined(self.command(self.x, "confirm_staking", approve="Approve staking"))
        key = until("the helper ready to register",
                    lambda: (self.helper() or {}).get("stage") == "ready to register" and self.helper()["key"], 120)
        self.followed(self.tip())
        payout = self.command(self.x, "helper_payout_address")
        self.command(self.x, "prepare_helper_record",
                     {"action": "register", "name": HELPER, "commission": "10", "payout": payout, "password": None})
        self.sent_and_mined(self.command(self.x, "confirm_helper_record", approve="Register your helper node"))
        until("the helper registered", lambda: self.helper()["registered"], 120)
        # X's own stake and Y's, which with the helper's open the voting
        # once they count.
        self.staked(self.x, "10")
        self.staked(self.y, "12")

        # Y's stake old enough to count toward the helper's cap, past the
        # next snapshot, which the cap counts from.
        staked_at = self.tip()
        self.mine_to(SNAPSHOT * -(-(staked_at + EPOCH + 1) // SNAPSHOT))
        self.followed(self.tip())
        until("Y's stake delegable",
              lambda: any(s["delegable"] for s in self.command(self.y, "helper_nodes")["stakes"]), 120)

        # Y hands the stake's votes to X's helper on its Earn tab.
        y = self.y
        self.click_until(SIDEBAR_EARN, heading("Earn by staking"), "the Earn tab", driver=y)
        self.click_until('//ul[contains(@class, "stake-list")]//button[contains(normalize-space(.), "12")]',
                         '//div[contains(@class, "stake-detail")]', "the stake's detail", driver=y)
        detail = '//div[contains(@class, "stake-detail")]'
        self.click_until(f'{detail}//label[.//span[starts-with(normalize-space(.), "Helper node")]]//input',
                         f'{detail}//ul[contains(@class, "helper-cards")]/li', "the helper list", driver=y)
        card = y.one(f'{detail}//ul[contains(@class, "helper-cards")]/li')
        self.assertIn(HELPER, y.text(card))
        self.assertIn(key[:12], y.text(card))
        self.shoot("y-helper-list", y)
        self.click_until(f'{detail}{button(f"Delegate to {HELPER}")}', heading("Hand votes to a helper"),
                         "the delegation's review", driver=y)
        self.shoot("y-delegation-review", y)
        before = set(self.node.ask("getrawmempool"))
        y.click(y.one(button("Hand over votes")))
        self.approve_in_dialog(title="Approve handing votes to a helper")
        y.one(heading("Votes handed over"), seconds=60)
        until("the delegation at the test node", lambda: set(self.node.ask("getrawmempool")) - before, 60)
        self.mine(1)
        y.click(y.one(button("Done")))

        # The delegation's checkpoint; from its eleventh block the helper is
        # drawn for Y's stake.
        checkpoint = EPOCH * (self.tip() // EPOCH + 1)
        self.mine_to(checkpoint + SNAPSHOT)
        self.followed(checkpoint + SNAPSHOT)
        self.assertTrue(self.node.ask("getstakeinfo")["voting_active"])
        early = self.helper()
        heights = self.mine(5)
        self.followed(heights[-1])
        for h in heights:
            block = self.node.ask(f"getblock {self.node.ask(f'getblockhash {h}')}")
            self.assertEqual(block["votes"], 3, (h, block))

        # Y's stake is with the helper, whose every seat since the
        # checkpoint was carried: two a block, its own stake's and Y's.
        stakes = self.command(self.y, "helper_nodes")["stakes"]
        self.assertEqual([s["current"] for s in stakes], [key], stakes)
        late = self.helper()
        self.shoot("x-helper", self.x)
        self.assertEqual(late["delegations"], 1, late)
        self.assertEqual(late["carried"], late["seats"], late)
        self.assertEqual(late["carried"] - early["carried"], 2 * len(heights), (early, late))

        # No template the node built was refused by its own block check.
        self.log.flush()
        with open(self.log.name) as f:
            node_log = f.read()
        self.assertNotIn("refused by the block check", node_log)
        self.assertNotIn("the block check refuses the block template", node_log)

if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__.strip().splitlines()[-1])
    unittest.main(argv=sys.argv[:1], verbosity=2)
