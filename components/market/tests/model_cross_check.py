#!/usr/bin/python3
"""An independent model of the test market's exchange engine in Python's exact
integers, run beside the engine over seeded random sequences of operations.

The engine runs through market_model_driver, which prints each call's result
and then the whole market state, one line each. The model computes the same
two lines for every call; any difference, down to one base unit, fails the
run with the operation that caused it. Every overflow must be an error in
both: the model works in unbounded integers and refuses any stored value or
128-bit result above 2^128 - 1 (and 256-bit accumulators above 2^256 - 1).

Usage: model_cross_check.py --driver <market_model_driver> [--seeds N] [--ops N]
"""

import argparse
import copy
import random
import re
import subprocess
import sys
from collections import Counter

M128 = (1 << 128) - 1
M256 = (1 << 256) - 1
M64 = (1 << 64) - 1
SCALE = 10 ** 18
NAMES = ["SLVB", "BTC", "ETH", "XMR", "LTC", "DOGE", "USDC"]
DECIMALS = [8, 8, 18, 12, 8, 8, 6]
SLVB = 0
FREEZE = 1440
EXTENSION = 11880
WARM_UP = 86400
FRESH = 3600


def unit(asset):
    return 10 ** DECIMALS[asset]


# Accounts are (variant, user id): users (0, id), the dev fund (1, 0), the LP
# fund (2, 0); tuple order is the engine's account order.
DEV = (1, 0)
LP = (2, 0)


def debug_account(a):
    if a == DEV:
        return "DevFund"
    if a == LP:
        return "LpFund"
    return "User(UserId(%d))" % a[1]


def short_account(a):
    if a == DEV:
        return "dev"
    if a == LP:
        return "lp"
    return "u%d" % a[1]


def parse_account(text):
    if text == "dev":
        return DEV
    if text == "lp":
        return LP
    return (0, int(text[1:]))


def pair_text(p):
    return "%s/%s" % (NAMES[p[0]], NAMES[p[1]])


class Err(Exception):
    def __init__(self, text):
        super().__init__(text)
        self.text = text


def overflow():
    return Err("arithmetic overflow")


E_ZERO = "amount must be above zero"


def e_same(a):
    return Err("a pair needs two different assets, got %s twice" % NAMES[a])


def e_not_in_pair(a):
    return Err("%s is not in this pair" % NAMES[a])


def e_pair(template, p):
    return Err(template % pair_text(p))


def e_not_enough(a, need, have):
    return Err("not enough %s: need %d, have %d" % (NAMES[a], need, have))


def chk(v):
    if v < 0 or v > M128:
        raise overflow()
    return v


def chk256(v):
    if v < 0 or v > M256:
        raise overflow()
    return v


def mul_div(a, b, c):
    if c == 0:
        raise overflow()
    return chk(a * b // c)


def mul_div_ceil(a, b, c):
    if c == 0:
        raise overflow()
    return chk(-(-(a * b) // c))


def sat_mul(a, b):
    return min(a * b, M128)


def sat_add64(a, b):
    return min(a + b, M64)


class Fee:
    pool_rate = 30
    own_rate = 20
    dev_rate = 5
    lp_rate = 5


class Market:
    def __init__(self):
        self.prices_at = None
        self.fee = Fee()
        self.opening_min_slvb_total = 100_000_000_000
        self.opening_min_other_usd = 5_000_000_000
        self.max_depositor_share_pct = 25
        self.min_slvb_deposit = 1_000_000_000
        self.min_other_deposit_usd = 50_000_000
        self.user_cap_usd = 500_000_000
        self.total_cap_usd = 25_000_000_000
        self.deposit_caps_apply = True
        self.opening_height = 2016
        self.depositors_needed = 10
        self.clock = None
        self.events = []
        self.balances = {}  # (account, asset) -> amount
        self.pools = {}  # (lo, hi) -> pool dict
        self.orders = {}  # id -> order dict
        self.next_position_id = 1
        self.next_order = 1
        self.deposited = {}
        self.usd_prices = {}


def new_pool(m, lo, hi):
    return {
        "opening_totals": None, "ref_kind": 0, "ref_price": 0, "ref_band": 0,
        "direct": lo != SLVB and hi != SLVB, "open_height": m.opening_height,
        "reserves": [0, 0], "total_shares": 0, "window_totals": [0, 0],
        "fees_collected": [0, 0], "fpw": [0, 0], "rem": [0, 0], "pending": [0, 0],
        "total_weight": 0, "positions": {}, "window": {}, "extensions": 0,
        "pair": (lo, hi), "open": False, "paused": False,
    }


# ---- balances -------------------------------------------------------------

def credit(m, account, asset, amount):
    if amount == 0:
        return
    key = (account, asset)
    m.balances[key] = chk(m.balances.get(key, 0) + amount)


def debit(m, account, asset, amount):
    if amount == 0:
        return
    key = (account, asset)
    have = m.balances.get(key, 0)
    if have < amount:
        raise e_not_enough(asset, amount, have)
    if have == amount:
        del m.balances[key]
    else:
        m.balances[key] = have - amount


# ---- US dollars -----------------------------------------------------------

def price_entry(prices, asset):
    if asset not in prices:
        raise Err("no USD price for %s" % NAMES[asset])
    return prices[asset]


def usd_value_ceil(prices, asset, amount):
    return mul_div_ceil(amount, price_entry(prices, asset), unit(asset))


def amount_for_usd(prices, asset, usd):
    p = price_entry(prices, asset)
    return M128 if p == 0 else mul_div(usd, unit(asset), p)


def amount_for_usd_ceil(prices, asset, usd):
    p = price_entry(prices, asset)
    return M128 if p == 0 else mul_div_ceil(usd, unit(asset), p)


def fresh(m, now):
    if m.prices_at is None:
        return False
    return max(0, now - m.prices_at) <= FRESH


# ---- fees -----------------------------------------------------------------

def split_fee(fee, amount, threshold):
    low = min(amount, threshold)
    high = amount - low
    tiered = chk(chk(low * fee.own_rate) + chk(high * fee.pool_rate))
    dev = chk(amount * fee.dev_rate)
    lp = chk(amount * fee.lp_rate)
    total_sum = chk(chk(tiered + dev) + lp)
    total = -(-total_sum // 10000)
    pool_part = tiered // 10000
    dev_part = dev // 10000
    return (total, pool_part, dev_part, total - pool_part - dev_part)


def gross_for_net(fee, net, threshold):
    if net == M128:
        raise overflow()
    lo = max(net, 1)
    rates = fee.pool_rate + fee.dev_rate + fee.lp_rate
    hi = mul_div_ceil(lo + 1, 10000, 10000 - rates)
    try:
        top = split_fee(fee, hi, threshold)
    except Err:
        raise overflow()
    if hi - top[0] < net:
        raise overflow()
    while lo < hi:
        mid = lo + (hi - lo) // 2
        f = split_fee(fee, mid, threshold)
        if mid - f[0] < net:
            lo = mid + 1
        else:
            hi = mid
    return lo, split_fee(fee, lo, threshold)


def side_of(pool, asset):
    if asset == pool["pair"][0]:
        return 0
    if asset == pool["pair"][1]:
        return 1
    return None


def earning_value(pool, account, asset):
    s = side_of(pool, asset)
    if s is None:
        raise e_not_in_pair(asset)
    if pool["total_shares"] == 0:
        return 0
    total = 0
    for pid in sorted(pool["positions"]):
        p = pool["positions"][pid]
        if p["owner"] == account and p["earning"]:
            total = chk(total + p["shares"])
    return mul_div(total, pool["reserves"][s], pool["total_shares"])


def accrue(pool, i, amount, record):
    if record:
        pool["fees_collected"][i] = chk(pool["fees_collected"][i] + amount)
    p = chk(pool["pending"][i] + amount)
    if p == 0:
        return
    if pool["total_weight"] == 0:
        pool["pending"][i] = p
        return
    n = chk256(p * SCALE + pool["rem"][i])
    pool["fpw"][i] = chk256(pool["fpw"][i] + n // pool["total_weight"])
    pool["rem"][i] = n % pool["total_weight"]
    pool["pending"][i] = 0


def fee_for_weight(weight, delta):
    return chk(weight * delta // SCALE)


def multiplier(tier):
    return {0: 125, 1: 150, 2: 200}.get(tier, 100)


def entitlement(pool, pos):
    """(earned per side, bonus per side) bringing pos up to date would add."""
    if not pos["earning"]:
        return [0, 0], [0, 0]
    w = chk(pos["shares"] * multiplier(pos["tier"]))
    base_w = chk(pos["shares"] * 100)
    earned, bonus = [0, 0], [0, 0]
    for i in range(2):
        delta = pool["fpw"][i] - pos["snapshot"][i]
        if delta < 0:
            raise overflow()
        e = fee_for_weight(w, delta)
        b = fee_for_weight(base_w, delta)
        earned[i] = e
        bonus[i] = chk(e - b)
    return earned, bonus


def bring_up_to_date(pool, pos):
    earned, bonus = entitlement(pool, pos)
    for i in range(2):
        pos["owed"][i] = chk(pos["owed"][i] + earned[i])
        pos["bonus"][i] = chk(pos["bonus"][i] + bonus[i])
    pos["snapshot"] = list(pool["fpw"])


def position_fees(pool, pid):
    if pid not in pool["positions"]:
        raise Err("unknown position LotId(%d)" % pid)
    pos = pool["positions"][pid]
    earned, _ = entitlement(pool, pos)
    return [chk(pos["owed"][i] + earned[i]) for i in range(2)]


# ---- swaps ----------------------------------------------------------------

def deviation_bps(a, b, reference):
    if reference == 0:
        raise Err("price must be above zero")
    if b == 0:
        raise Err(E_ZERO)
    x = a * SCALE
    y = b * reference
    return chk(abs(x - y) * 10000 // y)


def tradeable(pool):
    if not pool["open"]:
        raise e_pair("pool %s is not open for trading", pool["pair"])
    if pool["paused"]:
        raise e_pair("swaps on pool %s are paused", pool["pair"])
    if pool["reserves"][0] == 0 or pool["reserves"][1] == 0:
        raise e_pair("pool %s holds no liquidity", pool["pair"])


def finish_swap(pool, s, gross_in, net_in, out, fee_split):
    o = 1 - s
    r_in, r_out = pool["reserves"][s], pool["reserves"][o]
    in_new = chk(r_in + net_in)
    out_new = chk(r_out - out)
    if out_new == 0:
        raise Err("the pool can't supply that much")
    x = in_new * r_out
    y = out_new * r_in
    if x == 0:
        raise overflow()
    move = chk((x - y) * 10000 // x)
    if move > 2000:
        raise Err("the trade would move the pool price %d bps, above the 2000 bps limit" % move)
    if pool["direct"]:
        if pool["ref_kind"] == 0:
            raise e_pair("pool %s has no reference price; it can't take a first deposit or trade", pool["pair"])
        if pool["ref_kind"] == 1:
            after = list(pool["reserves"])
            after[s], after[o] = in_new, out_new
            old = deviation_bps(pool["reserves"][1], pool["reserves"][0], pool["ref_price"])
            new = deviation_bps(after[1], after[0], pool["ref_price"])
            if not (new <= pool["ref_band"] or new <= old):
                raise Err("the trade would move the price outside the %d bps guard band" % pool["ref_band"])
    lo, hi = pool["pair"]
    return {
        "fee": fee_split, "before": tuple(pool["reserves"]), "gross": gross_in, "net": net_in,
        "out": out, "move": move, "pair": pool["pair"],
        "input": lo if s == 0 else hi, "output": hi if s == 0 else lo,
    }


def pool_fee(pool, fee, asset_in, amount, threshold):
    tradeable(pool)
    s = side_of(pool, asset_in)
    if s is None:
        raise e_not_in_pair(asset_in)
    if amount == 0:
        raise Err(E_ZERO)
    f = split_fee(fee, amount, threshold)
    net_in = chk(amount - f[0])
    out = mul_div(pool["reserves"][1 - s], net_in, chk(pool["reserves"][s] + net_in))
    if out == 0:
        raise Err("the trade is too small to return anything")
    return finish_swap(pool, s, amount, net_in, out, f)


def trade_fee(pool, fee, asset_out, out, threshold):
    tradeable(pool)
    o = side_of(pool, asset_out)
    if o is None:
        raise e_not_in_pair(asset_out)
    if out == 0:
        raise Err(E_ZERO)
    s = 1 - o
    r_in, r_out = pool["reserves"][s], pool["reserves"][o]
    if out >= r_out:
        raise Err("the pool can't supply that much")
    need = mul_div_ceil(r_in, out, r_out - out)
    gross, f = gross_for_net(fee, need, threshold)
    return finish_swap(pool, s, gross, chk(gross - f[0]), out, f)


def apply_hops(m, hops):
    for hop in hops:
        pool = m.pools.get(hop["pair"])
        if pool is None:
            raise e_pair("no pool for %s", hop["pair"])
        if tuple(pool["reserves"]) != hop["before"]:
            raise Err("the pool changed since the quote was made")
        s = side_of(pool, hop["input"])
        if s is None:
            raise e_not_in_pair(hop["input"])
        pool["reserves"][s] = chk(pool["reserves"][s] + hop["net"])
        pool["reserves"][1 - s] = chk(pool["reserves"][1 - s] - hop["out"])
        accrue(pool, s, hop["fee"][1], True)
        credit(m, DEV, hop["input"], hop["fee"][2])
        credit(m, LP, hop["input"], hop["fee"][3])


# ---- window and liquidity -------------------------------------------------

def caps(pool, pct):
    out = [0, 0]
    for side in range(2):
        amounts = [w["a"][side] for _, w in sorted(pool["window"].items()) if w["a"][side] > 0]
        largest = max(amounts) if amounts else 0
        if pct >= 100:
            out[side] = largest
            continue
        lo, hi = 0, largest
        while lo < hi:
            mid = lo + -(-(hi - lo) // 2)
            s = chk(sum(min(a, mid) for a in amounts))
            if mul_div(s, pct, 100) < mid:
                hi = mid - 1
            else:
                lo = mid
        out[side] = lo
    return out


def settle_window(pool, minimums, pct):
    c = caps(pool, pct)
    sums = [0, 0]
    window = sorted(pool["window"].items())
    for _, w in window:
        for i in range(2):
            sums[i] = chk(sums[i] + min(w["a"][i], c[i]))
    if sums[0] == 0 or sums[1] == 0:
        return None
    if sums[0] >= 1 << 127 or sums[1] >= 1 << 127:
        raise overflow()
    k = sat_mul(sums[0], sums[1])
    reserves = list(sums)
    refunds, positions, counted = [], [], [0, 0]
    assets = pool["pair"]
    for account, w in window:
        x = [min(w["a"][i], c[i]) for i in range(2)]
        for i in range(2):
            if w["a"][i] - x[i] > 0:
                refunds.append((account, w["a"][i] - x[i], assets[i]))
        shares = chk(mul_div(k, x[0], 2 * sums[0]) + mul_div(k, x[1], 2 * sums[1]))
        if shares > 0:
            for i in range(2):
                if x[i] > 0 and x[i] >= minimums[i]:
                    counted[i] += 1
            positions.append((account, shares, w["last_at"]))
        else:
            for i in range(2):
                if x[i] > 0:
                    refunds.append((account, x[i], assets[i]))
                    reserves[i] -= x[i]
    if reserves[0] == 0 or reserves[1] == 0 or not positions:
        return None
    return {"totals": sums, "reserves": reserves, "counted": counted, "refunds": refunds, "positions": positions}


def new_position(owner, shares, at, snapshot):
    return {"owner": owner, "commit_ends": 0, "tier": 255, "shares": shares, "snapshot": list(snapshot),
            "owed": [0, 0], "bonus": [0, 0], "deposited_at": at, "warm_until": sat_add64(at, WARM_UP),
            "earning": False}


def minimums_of(m, pool, now):
    """The window minimums, or an Err naming why they cannot be had."""
    other = 0
    if m.min_other_deposit_usd > 0:
        if not fresh(m, now):
            raise Err("no USD price for %s" % NAMES[pool["pair"][1]])
        other = amount_for_usd_ceil(m.usd_prices, pool["pair"][1], m.min_other_deposit_usd)
    return [m.min_slvb_deposit, other]


def opening_ready(m, pool, height, now):
    if pool["direct"] or pool["open"] or height < pool["open_height"]:
        return False, [0, 0]
    try:
        mins = minimums_of(m, pool, now)
    except Err:
        return False, [0, 0]
    try:
        s = settle_window(pool, mins, m.max_depositor_share_pct)
    except Err:
        return False, mins
    if s is None:
        return False, mins
    if s["counted"][0] < m.depositors_needed or s["counted"][1] < m.depositors_needed:
        return False, mins
    if s["reserves"][0] == 0 or s["reserves"][1] == 0 or s["reserves"][0] < m.opening_min_slvb_total:
        return False, mins
    if m.opening_min_other_usd > 0:
        other = pool["pair"][1]
        if not fresh(m, now) or other not in m.usd_prices:
            return False, mins
        value = s["reserves"][1] * m.usd_prices[other] // unit(other)
        if value <= M128 and value < m.opening_min_other_usd:
            return False, mins
    return True, mins


def pool_tick(m, pool, height, now, ready, mins):
    refunds = []
    if not pool["direct"] and not pool["open"] and height >= pool["open_height"]:
        s = None
        if ready:
            s = settle_window(pool, mins, m.max_depositor_share_pct)
            if s is not None and (s["counted"][0] < m.depositors_needed or s["counted"][1] < m.depositors_needed):
                s = None
        if s is not None:
            for account, shares, at in s["positions"]:
                if m.next_position_id == M64:
                    raise overflow()
                pid = m.next_position_id
                m.next_position_id += 1
                pool["total_shares"] = chk(pool["total_shares"] + shares)
                pool["positions"][pid] = new_position(account, shares, at, pool["fpw"])
            pool["window"] = {}
            pool["reserves"] = list(s["reserves"])
            pool["opening_totals"] = list(s["totals"])
            pool["window_totals"] = [0, 0]
            pool["open"] = True
            refunds = s["refunds"]
        else:
            pool["open_height"] = sat_add64(height, EXTENSION)
            pool["extensions"] = min(pool["extensions"] + 1, (1 << 32) - 1)
    for pid in sorted(pool["positions"]):
        p = pool["positions"][pid]
        if p["tier"] != 255 and now >= p["commit_ends"]:
            bring_up_to_date(pool, p)
            if p["earning"]:
                extra = {0: 25, 1: 50}.get(p["tier"], 100)
                pool["total_weight"] = chk(pool["total_weight"] - chk(p["shares"] * extra))
            p["bonus"] = [0, 0]
            p["tier"] = 255
        if not p["earning"] and now >= p["warm_until"]:
            p["earning"] = True
            p["snapshot"] = list(pool["fpw"])
            pool["total_weight"] = chk(pool["total_weight"] + chk(p["shares"] * multiplier(p["tier"])))
    if pool["total_weight"] > 0:
        accrue(pool, 0, 0, False)
        accrue(pool, 1, 0, False)
    return refunds


# ---- clock, refresh, deposits ---------------------------------------------

def tick(m, height, now):
    if m.clock is not None and (height < m.clock[0] or now < m.clock[1]):
        raise Err("time went backwards")
    m.clock = (height, now)
    pairs = sorted(m.pools)
    readiness = [opening_ready(m, m.pools[p], height, now) for p in pairs]
    refunds = []
    for p, (ready, mins) in zip(pairs, readiness):
        refunds += pool_tick(m, m.pools[p], height, now, ready, mins)
    for account, amount, asset in refunds:
        if amount > 0:
            credit(m, account, asset, amount)
    for oid in sorted(m.orders):
        o = m.orders[oid]
        if o["expires_at"] <= now:
            del m.orders[oid]
            credit(m, o["owner"], o["sell"], o["amount"])
            m.events.append((2, oid, o["amount"], 0, o["owner"]))


def commit(m, work, height, now):
    c = copy.deepcopy(m)
    tick(c, height, now)
    result = work(c)
    m.__dict__.update(c.__dict__)
    return result


def refresh(m, prices, height, now):
    c = copy.deepcopy(m)
    c.usd_prices = dict(prices)
    c.prices_at = now
    tick(c, height, now)
    m.__dict__.update(c.__dict__)
    for p in sorted(m.pools):
        settle_orders(m, p)


def holdings(m, user, prices):
    per = {}
    def add(account, asset, amount):
        if account[0] != 0:
            return
        d = per.setdefault(account[1], {})
        d[asset] = chk(d.get(asset, 0) + amount)
    for (account, asset), amount in sorted(m.balances.items()):
        add(account, asset, amount)
    for oid in sorted(m.orders):
        o = m.orders[oid]
        add(o["owner"], o["sell"], o["amount"])
    for pair in sorted(m.pools):
        pool = m.pools[pair]
        for account, w in sorted(pool["window"].items()):
            add(account, pair[0], w["a"][0])
            add(account, pair[1], w["a"][1])
        for pid in sorted(pool["positions"]):
            pos = pool["positions"][pid]
            if pos["owner"][0] != 0:
                continue
            fees = position_fees(pool, pid)
            for i in range(2):
                add(pos["owner"], pair[i], chk(mul_div(pos["shares"], pool["reserves"][i], pool["total_shares"]) + fees[i]))
    mine = total = 0
    for uid in sorted(per):
        s = 0
        for asset in sorted(per[uid]):
            if per[uid][asset] > 0:
                s = chk(s + usd_value_ceil(prices, asset, per[uid][asset]))
        if uid == user:
            mine = s
        total = chk(total + s)
    return mine, total


def deposit(m, account, asset, amount, prices, height, now):
    def work(c):
        if amount == 0:
            raise Err(E_ZERO)
        credited = amount
        if account[0] == 0 and c.deposit_caps_apply:
            mine, total = holdings(c, account[1], prices)
            room = min(max(0, c.user_cap_usd - mine), max(0, c.total_cap_usd - total))
            credited = min(amount, amount_for_usd(prices, asset, room))
        credit(c, account, asset, credited)
        c.deposited[asset] = chk(c.deposited.get(asset, 0) + credited)
        return "%d %d" % (credited, amount - credited)
    return commit(m, work, height, now)


def add_liquidity(m, account, lo, hi, amounts, reference, height, now):
    def work(c):
        if account == DEV:
            raise Err("the dev fund never provides pool liquidity")
        if lo != SLVB and hi != SLVB and c.deposit_caps_apply:
            raise Err("pools without SLVB take no deposits while the deposit caps apply (ADR 0085)")
        pool = c.pools.get((lo, hi))
        if pool is None:
            raise e_pair("no pool for %s", (lo, hi))
        if pool["direct"] or pool["opening_totals"] is not None:
            if c.next_position_id == M64:
                raise overflow()
            pid = c.next_position_id
            c.next_position_id += 1
            if not pool["direct"] and not pool["open"]:
                raise e_pair("pool %s is not open for trading", pool["pair"])
            r = pool["reserves"]
            ts = pool["total_shares"]
            if ts > 0:
                shares = min(mul_div(amounts[0], ts, r[0]), mul_div(amounts[1], ts, r[1]))
                used = [mul_div_ceil(shares, r[0], ts), mul_div_ceil(shares, r[1], ts)]
            else:
                if amounts[0] == 0 or amounts[1] == 0:
                    raise e_pair("the first deposit into %s needs both assets", pool["pair"])
                if pool["direct"]:
                    if reference is None:
                        raise e_pair("pool %s has no reference price; it can't take a first deposit or trade",
                                     pool["pair"])
                    d = deviation_bps(amounts[1], amounts[0], reference)
                    if d > 50:
                        raise Err("price is %d bps from the reference, above the 50 bps limit" % d)
                shares = sat_mul(amounts[0], amounts[1])
                used = list(amounts)
            if shares == 0:
                raise Err("the trade is too small to return anything")
            for i in range(2):
                r[i] = chk(r[i] + used[i])
            pool["total_shares"] = chk(ts + shares)
            pool["positions"][pid] = new_position(account, shares, now, pool["fpw"])
            debit(c, account, lo, used[0])
            debit(c, account, hi, used[1])
            return "P %d %d %d %d" % (pid, shares, used[0], used[1])
        debit(c, account, lo, amounts[0])
        debit(c, account, hi, amounts[1])
        if pool["direct"] or pool["open"]:
            raise e_pair("pool %s is open for trading: its opening window has closed", pool["pair"])
        if height >= max(0, pool["open_height"] - FREEZE):
            raise e_pair("pool %s is in its pre-opening freeze", pool["pair"])
        if amounts[0] == 0 and amounts[1] == 0:
            raise Err(E_ZERO)
        w = pool["window"].setdefault(account, {"a": [0, 0], "last_at": 0})
        for i in range(2):
            pool["window_totals"][i] = chk(pool["window_totals"][i] + amounts[i])
            w["a"][i] = chk(w["a"][i] + amounts[i])
        w["last_at"] = now
        return "W %d %d" % (amounts[0], amounts[1])
    return commit(m, work, height, now)


def opening_status(m, lo, hi, now):
    pool = m.pools.get((lo, hi))
    if pool is None:
        raise e_pair("no pool for %s", (lo, hi))
    if pool["direct"] or pool["open"]:
        return "none"
    mins = minimums_of(m, pool, now)
    s = settle_window(pool, mins, m.max_depositor_share_pct)
    if s is None:
        return "none"
    return "%d %d %d %d %d %d" % (s["totals"][0], s["totals"][1], s["reserves"][0], s["reserves"][1],
                                  s["counted"][0], s["counted"][1])


# ---- orders ---------------------------------------------------------------

def order_price(o):
    return o["p1"] if o["kind"] == 0 else o["p2"]


def place_order(m, account, kind, p1, p2, expiry, amount, sell, buy, height, now):
    if sell == buy:
        raise e_same(sell)
    pair = (min(sell, buy), max(sell, buy))
    def work(c):
        if pair not in c.pools:
            raise e_pair("no pool for %s", pair)
        if amount == 0:
            raise Err(E_ZERO)
        e = 2_592_000 if expiry is None else expiry
        if e < 86_400 or e > 7_776_000:
            raise Err("order expiry must be between 1 and 90 days")
        if (p1 if kind == 0 else p2) == 0:
            raise Err("price must be above zero")
        if sum(1 for o in c.orders.values() if o["owner"] == account) >= 50:
            raise Err("at most 50 open orders per user")
        have = c.balances.get((account, sell), 0)
        if have < amount:
            raise e_not_enough(sell, amount, have)
        if c.next_order == M64:
            raise overflow()
        debit(c, account, sell, amount)
        oid = c.next_order
        c.next_order += 1
        c.orders[oid] = {"kind": kind, "p1": p1, "p2": p2, "owner": account, "amount": amount, "id": oid,
                         "created_at": now, "expires_at": sat_add64(now, e), "pair": pair, "triggered": False,
                         "sell": sell, "buy": buy}
        return oid
    oid = commit(m, work, height, now)
    settle_orders(m, pair)
    return str(oid)


def cancel_order(m, account, oid, height, now):
    def work(c):
        if oid not in c.orders:
            raise Err("unknown order OrderId(%d)" % oid)
        o = c.orders[oid]
        if o["owner"] != account:
            raise Err("%s is not the owner" % debug_account(account))
        del c.orders[oid]
        credit(c, account, o["sell"], o["amount"])
        return str(o["amount"])
    return commit(m, work, height, now)


def settle_orders(m, pair):
    while True:
        filled = False
        for oid in sorted(i for i, o in m.orders.items() if o["pair"] == pair):
            if oid not in m.orders:
                continue
            pool = m.pools.get(pair)
            if pool is None:
                raise e_pair("no pool for %s", pair)
            o = m.orders[oid]
            if o["kind"] == 1 and not o["triggered"]:
                s = side_of(pool, o["sell"])
                if s is None:
                    raise e_not_in_pair(o["sell"])
                r_sell, r_other = pool["reserves"][s], pool["reserves"][1 - s]
                if r_sell == 0 or r_other * SCALE // r_sell > M128 or r_other * SCALE // r_sell > o["p1"]:
                    continue
                o["triggered"] = True
                m.events.append((0, oid, 0, 0, None))
            try:
                threshold = earning_value(pool, o["owner"], o["sell"])
                hop = pool_fee(pool, m.fee, o["sell"], o["amount"], threshold)
            except Err:
                continue
            if hop["out"] * SCALE < o["amount"] * order_price(o):
                continue
            c = copy.deepcopy(m)
            try:
                del c.orders[oid]
                apply_hops(c, [hop])
                credit(c, o["owner"], o["buy"], hop["out"])
            except Err:
                continue
            m.__dict__.update(c.__dict__)
            m.events.append((1, oid, o["amount"], hop["out"], o["owner"]))
            filled = True
        if not filled:
            return


# ---- trades ---------------------------------------------------------------

def quote_route(m, account, route, exact, amount):
    if len(route) < 2:
        first = route[0] if route else SLVB
        raise Err("no route from %s to %s" % (NAMES[first], NAMES[first]))
    def step(a, b):
        if a == b:
            raise e_same(a)
        pair = (min(a, b), max(a, b))
        if pair not in m.pools:
            raise e_pair("no pool for %s", pair)
        return m.pools[pair]
    hops = []
    running = amount
    if not exact:
        for a, b in zip(route, route[1:]):
            pool = step(a, b)
            hop = pool_fee(pool, m.fee, a, running, earning_value(pool, account, a))
            running = hop["out"]
            hops.append(hop)
    else:
        for a, b in reversed(list(zip(route, route[1:]))):
            pool = step(a, b)
            hop = trade_fee(pool, m.fee, b, running, earning_value(pool, account, a))
            running = hop["gross"]
            hops.append(hop)
        hops.reverse()
    impact = max(h["move"] for h in hops)
    return {"in": hops[0]["gross"], "out": hops[-1]["out"], "impact": impact, "route": list(route),
            "hops": hops, "high": impact > 499}


def quote_text(q):
    parts = ["%d %d %d %d %s" % (q["in"], q["out"], q["impact"], 1 if q["high"] else 0,
                                 "".join("%d," % a for a in q["route"]))]
    for h in q["hops"]:
        f = h["fee"]
        parts.append("%d:%d:%d:%d:%d:%d:%d:%d:%d:%d:%d:%d:%d:%d" % (
            f[0], f[1], f[2], f[3], h["before"][0], h["before"][1], h["gross"], h["net"], h["out"], h["move"],
            h["pair"][0], h["pair"][1], h["input"], h["output"]))
    return " ".join(parts)


def best_route(m, account, a, b, exact, amount):
    if a == b:
        raise e_same(a)
    candidates = [[a, b]]
    if a != SLVB and b != SLVB:
        candidates.append([a, SLVB, b])
    for x in range(1, 7):
        if x not in (a, b):
            candidates.append([a, x, b])
    best = None
    direct_error = None
    for i, route in enumerate(candidates):
        try:
            q = quote_route(m, account, route, exact, amount)
        except Err as e:
            if i == 0:
                direct_error = e
            continue
        if best is None or (q["in"] < best["in"] if exact else q["out"] > best["out"]):
            best = q
    if best is not None:
        return best
    if direct_error.text.startswith("no pool for "):
        raise Err("no route from %s to %s" % (NAMES[a], NAMES[b]))
    raise direct_error


def execute_trade(m, account, route, exact, amount, limit, height, now):
    def work(c):
        q = quote_route(c, account, route, exact, amount)
        if not exact and q["out"] < limit:
            raise Err("slippage limit hit: would get %d, limit %d" % (q["out"], limit))
        if exact and q["in"] > limit:
            raise Err("slippage limit hit: would get %d, limit %d" % (q["in"], limit))
        debit(c, account, route[0], q["in"])
        apply_hops(c, q["hops"])
        credit(c, account, route[-1], q["out"])
        return q
    q = commit(m, work, height, now)
    for hop in q["hops"]:
        settle_orders(m, hop["pair"])
    return quote_text(q)


# ---- the driver's text forms ----------------------------------------------

def dump(m):
    out = ["clock=" + ("%d,%d" % m.clock if m.clock else ""),
           "prices_at=" + ("" if m.prices_at is None else str(m.prices_at)),
           "pos=%d" % m.next_position_id, "ord=%d" % m.next_order,
           "bal=" + "".join("%s:%d:%d;" % (short_account(a), s, v) for (a, s), v in sorted(m.balances.items())),
           "dep=" + "".join("%d:%d;" % (k, v) for k, v in sorted(m.deposited.items())),
           "usd=" + "".join("%d:%d;" % (k, v) for k, v in sorted(m.usd_prices.items())),
           "ev=" + "".join("%d:%d:%d:%d:%s;" % (k, i, a, g, "-" if k == 0 else short_account(o))
                           for k, i, a, g, o in m.events)]
    pools = []
    for pair in sorted(m.pools):
        p = m.pools[pair]
        flags = "%d%d%d" % (p["direct"], p["open"], p["paused"])
        ot = "" if p["opening_totals"] is None else "%d,%d" % tuple(p["opening_totals"])
        pos = "".join("%d:%s:%d:%d:%d:%d:%d:%d:%d:%d:%d:%d;" % (
            i, short_account(q["owner"]), q["shares"], q["snapshot"][0], q["snapshot"][1], q["owed"][0],
            q["owed"][1], q["bonus"][0], q["bonus"][1], q["deposited_at"], q["warm_until"], q["earning"])
            for i, q in sorted(p["positions"].items()))
        win = "".join("%s:%d:%d:%d;" % (short_account(a), w["a"][0], w["a"][1], w["last_at"])
                      for a, w in sorted(p["window"].items()))
        pools.append("[%d/%d %s oh%d x%d r%d,%d ts%d wt%d,%d fc%d,%d fpw%d,%d rem%d,%d pend%d,%d tw%d ot%s P%s W%s]" % (
            pair[0], pair[1], flags, p["open_height"], p["extensions"], p["reserves"][0], p["reserves"][1],
            p["total_shares"], p["window_totals"][0], p["window_totals"][1], p["fees_collected"][0],
            p["fees_collected"][1], p["fpw"][0], p["fpw"][1], p["rem"][0], p["rem"][1], p["pending"][0],
            p["pending"][1], p["total_weight"], ot, pos, win))
    out.append("pools=" + "".join(pools))
    out.append("orders=" + "".join("%d:%d:%d:%d:%s:%d:%d:%d:%d:%d:%d;" % (
        i, o["kind"], o["p1"], o["p2"] if o["kind"] == 1 else 0, short_account(o["owner"]), o["amount"],
        o["created_at"], o["expires_at"], o["triggered"], o["sell"], o["buy"])
        for i, o in sorted(m.orders.items())))
    return " ".join(out)


def prices_of(tokens):
    return {int(k): int(v) for k, v in (t.split(":") for t in tokens)}


def run(m, t):
    op = t[0]
    try:
        if op == "set":
            setattr(m, t[1], int(t[2]) if t[1] != "deposit_caps_apply" else t[2] != "0")
            return "ok"
        if op == "create":
            pair = (int(t[1]), int(t[2]))
            if pair in m.pools:
                raise e_pair("pool %s already exists", pair)
            m.pools[pair] = new_pool(m, *pair)
            return "ok"
        if op == "opendirect":
            p = m.pools[(int(t[1]), int(t[2]))]
            p["open"] = True
            p["ref_kind"], p["ref_price"], p["ref_band"] = int(t[3]), int(t[4]), int(t[5])
            return "ok"
        if op == "tick":
            c = copy.deepcopy(m)
            tick(c, int(t[1]), int(t[2]))
            m.__dict__.update(c.__dict__)
            return "ok"
        if op == "refresh":
            refresh(m, prices_of(t[3:]), int(t[1]), int(t[2]))
            return "ok"
        if op == "deposit":
            return "ok " + deposit(m, parse_account(t[1]), int(t[2]), int(t[3]), prices_of(t[6:]), int(t[4]), int(t[5]))
        if op == "addliq":
            ref = None if t[6] == "-" else int(t[6])
            return "ok " + add_liquidity(m, parse_account(t[1]), int(t[2]), int(t[3]), [int(t[4]), int(t[5])], ref,
                                         int(t[7]), int(t[8]))
        if op == "quote":
            return "ok " + quote_text(quote_route(m, parse_account(t[1]), [int(x) for x in t[4:]], t[2] == "1",
                                                  int(t[3])))
        if op == "trade":
            return "ok " + execute_trade(m, parse_account(t[1]), [int(x) for x in t[7:]], t[2] == "1", int(t[3]),
                                         int(t[4]), int(t[5]), int(t[6]))
        if op == "best":
            return "ok " + quote_text(best_route(m, parse_account(t[1]), int(t[2]), int(t[3]), t[4] == "1", int(t[5])))
        if op == "place":
            kind = 0 if t[2] == "L" else 1
            p2 = int(t[4]) if kind == 1 else 0
            expiry = None if t[5] == "-" else int(t[5])
            return "ok " + place_order(m, parse_account(t[1]), kind, int(t[3]), p2, expiry, int(t[6]), int(t[7]),
                                       int(t[8]), int(t[9]), int(t[10]))
        if op == "cancel":
            return "ok " + cancel_order(m, parse_account(t[1]), int(t[2]), int(t[3]), int(t[4]))
        if op == "status":
            return "ok " + opening_status(m, int(t[1]), int(t[2]), int(t[3]))
        if op == "holdings":
            return "ok %d %d" % holdings(m, int(t[1]), prices_of(t[2:]))
    except Err as e:
        return "err " + e.text
    raise ValueError("unknown operation " + op)


# ---- random sequences -----------------------------------------------------

BASE_PRICES = {1: 100_000_000_000, 2: 3_000_000_000, 3: 150_000_000, 4: 80_000_000, 5: 100_000, 6: 1_000_000}


class Generator:
    """Random operations, each drawn with a look at the model's state so that
    amounts, prices and routes land near what the market can do."""

    def __init__(self, seed):
        self.r = random.Random(seed)
        self.height = 0
        self.now = 1_700_000_000
        self.pools = []
        self.m = None
        self.calls = 0

    def amount(self, account=None, asset=None):
        r = self.r
        if account is not None and r.random() < 0.6:
            have = self.m.balances.get((parse_account(account), asset), 0)
            if have > 0:
                return r.choice([have, have, have // 2, have // 10, have + 1, max(1, have // 1000)])
        k = r.random()
        if k < 0.05:
            return 0
        if k < 0.35:
            return r.randint(1, 20_000)
        if k < 0.75:
            return r.randint(20_000, 10 ** 10)
        if k < 0.93:
            return r.randint(10 ** 10, 10 ** 20)
        if k < 0.97:
            return r.randint(1 << 100, M128)
        return M128

    def clock(self):
        r = self.r
        if r.random() < 0.03:
            return max(0, self.height - r.randint(1, 5)), self.now - r.randint(0, 100)
        self.calls += 1
        if self.calls < 120:
            # The opening windows fill slowly, then the freeze passes quickly.
            self.height += r.choice([0, 0, 1, 2, 5])
        else:
            self.height += r.choice([0, 0, 1, 3, 10, 25]) + (400 if r.random() < 0.06 else 0)
        self.now += r.choice([0, 1, 10, 60, 300, 600]) + (r.choice([86_400, 200_000]) if r.random() < 0.05 else 0)
        return self.height, self.now

    def prices(self):
        r = self.r
        p = {0: 0}
        for a, v in BASE_PRICES.items():
            if r.random() < 0.03:
                continue
            p[a] = 0 if r.random() < 0.02 else v * r.randint(50, 150) // 100
        return " ".join("%d:%d" % kv for kv in sorted(p.items()))

    def account(self):
        r = self.r
        k = r.random()
        if k < 0.04:
            return "dev"
        if k < 0.08:
            return "lp"
        return "u%d" % r.randint(1, 8)

    def pair(self):
        if self.r.random() < 0.05:
            a, b = sorted(self.r.sample(range(7), 2))
            return a, b
        return self.r.choice(self.pools)

    def setup(self):
        r = self.r
        lines = [
            "set depositors_needed %d" % r.choice([1, 1, 2, 3]),
            "set opening_height %d" % r.randint(1_600, 2_600),
            "set opening_min_slvb_total %d" % r.choice([0, 10_000, 10 ** 9]),
            "set opening_min_other_usd %d" % r.choice([0, 1_000_000, 10 ** 8]),
            "set max_depositor_share_pct %d" % r.choice([25, 50, 100, 100]),
            "set min_slvb_deposit %d" % r.choice([0, 1_000, 10 ** 8]),
            "set min_other_deposit_usd %d" % r.choice([0, 100_000, 5_000_000]),
            "set user_cap_usd %d" % r.choice([500_000_000, 10 ** 12, M128]),
            "set total_cap_usd %d" % r.choice([25_000_000_000, 10 ** 15, M128]),
            "set deposit_caps_apply %d" % r.choice([0, 1, 1]),
        ]
        self.pools = [(0, 1), (0, 2), (0, 6), (1, 2), (2, 6)]
        for lo, hi in self.pools:
            lines.append("create %d %d" % (lo, hi))
        lines.append("create 0 1")  # already there
        for lo, hi in [(1, 2), (2, 6)]:
            if r.random() < 0.7:
                lines.append("opendirect %d %d %d %d %d" % (lo, hi, r.choice([0, 1, 2]),
                                                            r.choice([SCALE, 3 * SCALE, 10 ** 6]), r.choice([0, 300])))
        h, n = self.clock()
        lines.append("refresh %d %d %s" % (h, n, self.prices()))
        if r.random() < 0.75:
            lines += self.prologue(int(lines[1].split()[2]))
        return lines

    def prologue(self, opening_height):
        """Five users fill each SLVB window, then the clock reaches the open
        height with fresh prices: most such sequences trade from then on."""
        r = self.r
        lines = []
        worth = {1: 100_000, 2: 30_000_000_000_000_000, 6: 100_000_000}
        for other in (1, 2, 6):
            for u in range(1, 6):
                h, n = self.clock()
                slvb = r.randint(500, 1_500) * unit(0)
                coin = worth[other] * r.randint(50, 150) // 100
                lines.append("deposit u%d 0 %d %d %d %s" % (u, slvb, h, n, self.prices()))
                lines.append("deposit u%d %d %d %d %d %s" % (u, other, coin, h, n, self.prices()))
                lines.append("addliq u%d 0 %d %d %d - %d %d" % (u, other, slvb, coin, h, n))
        self.height = opening_height
        self.now += 60
        self.calls = 120
        lines.append("refresh %d %d %s" % (self.height, self.now, self.prices()))
        return lines

    def sized(self, asset):
        """Some coins' worth of asset, in base units."""
        return unit(asset) * self.r.randint(1, 100_000) // self.r.choice([1, 100, 10_000])

    def op(self, m):
        self.m = m
        r = self.r
        k = r.random()
        # Early on, most calls bring coins and fill the opening windows.
        if len(m.events) == 0 and self.height < 2_000 and r.random() < 0.5:
            k = r.random() * 0.40
        if k < 0.22:
            asset = r.choice([0, 0, 1, 2, 6]) if r.random() < 0.85 else r.randint(0, 6)
            amount = self.sized(asset) if r.random() < 0.7 else self.amount()
            h, n = self.clock()
            return "deposit %s %d %d %d %d %s" % (self.account(), asset, amount, h, n, self.prices())
        if k < 0.40:
            lo, hi = self.pair()
            who = self.account()
            ref_value = r.choice([SCALE, 10 ** 6, SCALE * r.randint(1, 3)])
            ref = "-" if r.random() < 0.3 else str(ref_value)
            a_lo = self.amount(who, lo) if r.random() < 0.85 else 0
            a_hi = self.amount(who, hi) if r.random() < 0.85 else 0
            if lo != SLVB and r.random() < 0.5:
                a_hi = min(M128, a_lo * ref_value // SCALE + r.choice([0, 0, 1, a_lo * ref_value // SCALE // 190]))
            h, n = self.clock()
            return "addliq %s %d %d %d %d %s %d %d" % (who, lo, hi, a_lo, a_hi, ref, h, n)
        if k < 0.60:
            route = self.route()
            who = self.account()
            exact = r.random() < 0.35
            amount = self.amount(who, route[0]) if not exact else self.amount()
            if exact and r.random() < 0.7:
                amount = r.randint(1, 10 ** r.randint(1, 9))
            limit = 0 if not exact else M128
            if r.random() < 0.2:
                try:
                    q = quote_route(m, parse_account(who), route, exact, amount)
                    edge = q["in"] if exact else q["out"]
                    limit = edge + r.choice([-1, 0, 1])
                except Err:
                    pass
            h, n = self.clock()
            return "trade %s %d %d %d %d %d %s" % (who, exact, amount, max(0, limit), h, n, " ".join(map(str, route)))
        if k < 0.74:
            lo, hi = self.pair()
            sell, buy = (lo, hi) if r.random() < 0.5 else (hi, lo)
            if r.random() < 0.03:
                buy = sell
            who = self.account()
            price = self.order_price(sell, buy)
            expiry = r.choice(["-", "-", "86400", "86399", "7776000", "7776001", str(r.randint(86_400, 400_000))])
            amount = self.amount(who, sell)
            h, n = self.clock()
            if r.random() < 0.6:
                return "place %s L %d 0 %s %d %d %d %d %d" % (who, price, expiry, amount, sell, buy, h, n)
            return "place %s S %d %d %s %d %d %d %d %d" % (who, self.order_price(sell, buy), price, expiry, amount,
                                                           sell, buy, h, n)
        if k < 0.80:
            h, n = self.clock()
            ids = sorted(m.orders)
            oid = r.choice(ids) if ids and r.random() < 0.8 else r.randint(1, 60)
            owner = m.orders[oid]["owner"] if oid in m.orders and r.random() < 0.7 else None
            who = short_account(owner) if owner else self.account()
            return "cancel %s %d %d %d" % (who, oid, h, n)
        if k < 0.87:
            h, n = self.clock()
            return "refresh %d %d %s" % (h, n, self.prices())
        if k < 0.90:
            h, n = self.clock()
            return "tick %d %d" % (h, n)
        if k < 0.94:
            a, b = r.randint(0, 6), r.randint(0, 6)
            return "best %s %d %d %d %d" % (self.account(), a, b, r.random() < 0.4, self.amount())
        if k < 0.96:
            route = self.route()
            return "quote %s %d %d %s" % (self.account(), r.random() < 0.4, self.amount(), " ".join(map(str, route)))
        if k < 0.98:
            lo, hi = self.pair()
            return "status %d %d %d" % (lo, hi, self.now + r.choice([0, 3_600, 3_601]))
        return "holdings %d %s" % (r.randint(1, 14), self.prices())

    def order_price(self, sell, buy):
        """Near the pool's price of the sold asset, or a wild one."""
        r = self.r
        pool = self.m.pools.get((min(sell, buy), max(sell, buy)))
        if r.random() < 0.03:
            return 0
        if pool and r.random() < 0.8:
            s = side_of(pool, sell)
            if s is not None and pool["reserves"][s] > 0:
                p = pool["reserves"][1 - s] * SCALE // pool["reserves"][s]
                return max(1, min(M128, p * r.randint(80, 104) // 100))
        return r.choice([SCALE, SCALE // 1000, SCALE * 1000, 10 ** 9, 10 ** 27]) * r.randint(1, 200) // 100 + 1

    def route(self):
        r = self.r
        k = r.random()
        if k < 0.04:
            return [r.randint(0, 6)]
        if k < 0.08:
            lo, hi = self.pair()
            return [lo, hi, lo]
        if k < 0.75:
            lo, hi = self.pair()
            return [lo, hi] if r.random() < 0.5 else [hi, lo]
        a, b = r.sample([1, 2, 6], 2)
        return [a, r.choice([0, 1, 2, 6]), b]


def coarse(text):
    """A result reduced to its kind, for the summary of what the run met."""
    return re.sub(r"[0-9]+", "#", text)[:48]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--driver", required=True)
    ap.add_argument("--seeds", type=int, default=40)
    ap.add_argument("--ops", type=int, default=500)
    ap.add_argument("--summary", action="store_true", help="print what the sequences met")
    args = ap.parse_args()
    seen = Counter()
    for seed in range(args.seeds):
        g = Generator(seed)
        m = Market()
        lines, want = [], []
        setup = g.setup()
        for i in range(len(setup) + args.ops):
            line = setup[i] if i < len(setup) else g.op(m)
            lines.append(line)
            got = run(m, line.split())
            want.append((got, dump(m)))
            op = line.split()[0]
            seen[op + " " + ("ok" if got.startswith("ok") else coarse(got[4:]))] += 1
        seen["pools opened"] += sum(1 for p in m.pools.values() if p["open"] and not p["direct"])
        seen["positions earning"] += sum(1 for p in m.pools.values() for q in p["positions"].values() if q["earning"])
        for e in m.events:
            seen["event %s" % ["triggered", "filled", "expired"][e[0]]] += 1
        engine = subprocess.run([args.driver], input="\n".join(lines) + "\n", capture_output=True, text=True,
                                check=True).stdout.splitlines()
        if len(engine) != 2 * len(lines):
            print("seed %d: the driver printed %d lines for %d operations" % (seed, len(engine), len(lines)))
            return 1
        for i, line in enumerate(lines):
            got, state = want[i]
            if got != engine[2 * i] or state != engine[2 * i + 1]:
                print("seed %d, operation %d: %s" % (seed, i, line))
                print("engine result: %s\nmodel result:  %s" % (engine[2 * i], got))
                for x, y in zip(engine[2 * i + 1].split(" "), state.split(" ")):
                    if x != y:
                        print("engine state: %s\nmodel state:  %s" % (x, y))
                return 1
    if args.summary:
        for key, count in sorted(seen.items()):
            print("%6d  %s" % (count, key))
    print("engine and model agree on %d sequences of %d operations" % (args.seeds, args.ops))
    return 0


if __name__ == "__main__":
    sys.exit(main())
