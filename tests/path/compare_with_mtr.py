#!/usr/bin/env python3
"""Checks the path trace's tables (path_report's JSON lines) against what the test path was given
and against mtr's report over the same path at the same time.

The first table covers the rounds compared with mtr; the last one follows the reroute."""
import argparse
import ipaddress
import json
import math
import re
import sys


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--trace", required=True)
    ap.add_argument("--mtr", required=True)
    ap.add_argument("--held", required=True, help="the responder's log, with each reply's hold")
    ap.add_argument("--addresses", required=True, help="each hop's address, blank-separated")
    ap.add_argument("--rerouted", required=True, help="the last router's address after the reroute")
    ap.add_argument("--loss", type=float, required=True, help="percent dropped by the third router")
    ap.add_argument("--delay-ms", type=float, required=True)
    ap.add_argument("--rate-limited", type=int, required=True, help="the hop that limits its answers")
    ap.add_argument("--label", default="")
    a = ap.parse_args()

    with open(a.trace) as f:
        tables = [json.loads(line) for line in f if line.strip()]
    with open(a.mtr) as f:
        hubs = json.load(f)["report"]["hubs"]
    held = [int(m.group(1)) for m in re.finditer(r"held_us=(\d+)", open(a.held).read())]
    # In the canonical text, as the tracer and mtr write them.
    addresses = [ipaddress.ip_address(x).compressed for x in a.addresses.split()]
    a.rerouted = ipaddress.ip_address(a.rerouted).compressed
    problems = []

    def check(ok, what):
        if not ok:
            problems.append(what)

    if len(tables) != 2:
        print(f"{a.label}: expected two tables, got {len(tables)}", file=sys.stderr)
        return 1
    first, last = tables
    hops = first["hops"]
    n = len(addresses)
    # (Whether the latest round reached the destination is chance: the third router drops some.)
    check(len(hops) == n, f"{len(hops)} hops, expected {n}")
    lossy = 3  # hops behind the third router lose what it drops
    for hop in hops[:n]:
        h = hop["hop"]
        sent, lost = hop["sent"], hop["lost"]
        pct = 100.0 * lost / sent if sent else 0
        check(hop["addresses"] == [addresses[h - 1]], f"hop {h}: addresses {hop['addresses']}, expected {addresses[h - 1]}")
        check(hop["rate_limited"] == (h == a.rate_limited), f"hop {h}: rate_limited {hop['rate_limited']}")
        if h == a.rate_limited:
            continue
        if h <= lossy:
            # Routers that answer every request they get: nothing lost but by accident.
            check(pct <= 2, f"hop {h}: {pct:.1f} % lost, expected none")
        else:
            # Binomial spread of the configured loss over this many requests, four deviations.
            spread = 400 * math.sqrt(a.loss / 100 * (1 - a.loss / 100) / sent)
            check(abs(pct - a.loss) <= spread, f"hop {h}: {pct:.1f} % lost, expected {a.loss} +- {spread:.1f}")
    dst = hops[n - 1] if len(hops) >= n else None
    if dst:
        check(abs(first["path_loss"] - 100.0 * dst["lost"] / dst["sent"]) < 1e-9, "the path's loss is not the destination's")
        # No reply comes back sooner than the responder holds it, nor much later than it held
        # them on average (its record spans the whole run and mtr's requests too).
        mean_held = sum(held) / len(held) if held else 0
        check(dst["best_us"] >= a.delay_ms * 1000, f"destination best {dst['best_us']} us < the {a.delay_ms} ms hold")
        check(held and dst["avg_us"] <= mean_held + 3000, f"destination average {dst['avg_us']:.0f} us > held {mean_held:.0f} us + 3 ms")
        for hop in hops[: n - 1]:
            if hop["sent"] > hop["lost"]:
                check(hop["avg_us"] < a.delay_ms * 500, f"hop {hop['hop']}: average {hop['avg_us']:.0f} us for a router")

    # mtr over the same path at the same time: the same hops, and the same figures within the
    # spread of two random samples and mtr's own timing.
    check(len(hubs) == n, f"mtr found {len(hubs)} hops, expected {n}")
    for hub in hubs:
        h = int(hub["count"])
        if h > len(hops):
            continue
        ours = hops[h - 1]
        if hub["host"] != "???":
            check(hub["host"] == addresses[h - 1], f"mtr hop {h} is {hub['host']}")
        if h == a.rate_limited:
            check(hub["Loss%"] > 10, f"mtr sees {hub['Loss%']} % at the rate-limited hop {h}")
            continue
        pct = 100.0 * ours["lost"] / ours["sent"]
        p = a.loss / 100 if h > lossy else 0.02
        spread = max(3.0, 400 * math.sqrt(p * (1 - p) * (1 / ours["sent"] + 1 / hub["Snt"])))
        check(abs(pct - hub["Loss%"]) <= spread, f"hop {h}: {pct:.1f} % lost, mtr {hub['Loss%']} % (+- {spread:.1f})")
        if ours["sent"] > ours["lost"] and hub["Avg"] > 0:
            mine_ms = ours["avg_us"] / 1000
            # mtr times in user space after its wake-up, which a busy machine delays by a
            # millisecond or two; the tracer takes the kernel's stamps.
            check(abs(mine_ms - hub["Avg"]) <= max(3.0, 0.15 * hub["Avg"]), f"hop {h}: average {mine_ms:.2f} ms, mtr {hub['Avg']} ms")

    changes = last["changes"]
    expected = [{"hop": n - 1, "before": [addresses[n - 2]], "after": [a.rerouted]}]
    check(changes == expected, f"route changes {changes}, expected {expected}")

    summary = " ".join(
        f"{hop['hop']}:{hop['addresses'][0] if hop['addresses'] else '-'}/{100.0 * hop['lost'] / hop['sent']:.0f}%/{hop['avg_us'] / 1000:.2f}ms"
        + ("(limited)" if hop["rate_limited"] else "")
        for hop in hops
    )
    mtr_summary = " ".join(f"{hub['count']}:{hub['host']}/{hub['Loss%']}%/{hub['Avg']}ms" for hub in hubs)
    print(f"{a.label}: ours {summary}")
    print(f"{a.label}: mtr  {mtr_summary}")
    for p in problems:
        print(f"{a.label}: {p}", file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
