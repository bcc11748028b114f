#!/usr/bin/env python3
"""Prints the benchmark results of one run as a table: the control's median
for each workload and list size, the literal model's and Qt's, and the
ratios (peer time / control time; above 1 means the control is faster)."""
import glob
import json
import os
import statistics
import sys

MEMORY_DETAIL = {}

def load(path):
    if not os.path.exists(path):
        return {}
    try:
        with open(path) as f:
            data = json.load(f)
    except ValueError:
        print(f"(could not read {path}: the run did not finish)", file=sys.stderr)
        return {}
    out = {}
    for b in data.get("benchmarks", []):
        name = b.get("run_name") or b["name"]
        base = name.split("/")
        key = (base[0].replace("BM_", ""), base[1] if len(base) > 1 and base[1].isdigit() else "")
        agg = b.get("aggregate_name")
        if agg not in (None, "median"):
            continue
        if agg is None and key in out:
            continue  # a median was given
        if "resident_bytes" in b:
            out[key] = ("B", b["resident_bytes"])
        elif "bytes_per_row" in b:
            out[key] = ("B/row", b["bytes_per_row"])
            extra = {k: v for k, v in b.items() if k.startswith("bytes_per_row_")}
            if extra:
                MEMORY_DETAIL[key[1]] = extra
        else:
            unit = b.get("time_unit", "ns")
            scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}[unit]
            out[key] = ("us", b["real_time"] * scale)
    return out

def fmt(v):
    if v is None:
        return "-"
    kind, x = v
    if kind == "B/row":
        return f"{x:.0f} B/row"
    if kind == "B":
        return f"{x / 1e6:.1f} MB"
    if x >= 1e6:
        return f"{x / 1e6:.2f} s"
    if x >= 1e3:
        return f"{x / 1e3:.2f} ms"
    return f"{x:.1f} us"

def ratio(peer, ours):
    if peer is None or ours is None or ours[1] <= 0:
        return "-"
    return f"{peer[1] / ours[1]:.1f}x"

def load_rounds(folder, name):
    """A program's full run with the rounds run.sh added (name.roundN.json):
    a time measured in several rounds is the median of their medians."""
    runs = [load(os.path.join(folder, f"{name}.json"))]
    runs += [load(p) for p in sorted(glob.glob(os.path.join(folder, f"{name}.round*.json")))]
    out = dict(runs[0])
    for key in out:
        seen = [r[key] for r in runs if key in r and r[key][0] == "us"]
        if len(seen) > 1:
            out[key] = ("us", statistics.median(v for _, v in seen))
            ROUNDS[key] = max(ROUNDS.get(key, 1), len(seen))
    return out

ROUNDS = {}
folder = sys.argv[1]
ours = load_rounds(folder, "bench_control")
ours.update(load(os.path.join(folder, "bench_control_resident.json")))
literal = load(os.path.join(folder, "bench_literal.json"))
qt = load_rounds(folder, "bench_qt")
qt.update(load(os.path.join(folder, "bench_qt_resident.json")))
rows = [("workload", "N", "control", "Qt", "literal", "Qt/control", "literal/control")]
for key in sorted(ours, key=lambda k: (k[0], int(k[1] or 0))):
    o, q, l = ours.get(key), qt.get(key), literal.get(key)
    rows.append((key[0], key[1], fmt(o), fmt(q), fmt(l), ratio(q, o), ratio(l, o)))
widths = [max(len(r[i]) for r in rows) for i in range(len(rows[0]))]
for i, r in enumerate(rows):
    print("  ".join(c.ljust(widths[j]) if j < 2 else c.rjust(widths[j]) for j, c in enumerate(r)))
    if i == 0:
        print("  ".join("-" * w for w in widths))
for n, extra in sorted(MEMORY_DETAIL.items(), key=lambda kv: int(kv[0])):
    if "bytes_per_row_beyond_string_objects" in extra:
        print(f"control memory, {n} rows: {extra['bytes_per_row_beyond_string_objects']:.0f} B/row beyond "
              f"the four string objects too; {extra.get('bytes_per_row_shown', 0):.0f} B/row shown "
              f"(with the paints recorded for rows not yet looked at)")
print("\nPer-step workloads (Down, PageDown, ScrollDrag, ScrollArrow, ClickRow) are per key, press or")
print("drag step, each including a composition of the client area. MemoryPerRow excludes the rows'")
print("own character buffers. The literal model's sorted appends stop at 1820 rows (cubic cost).")
print("DownAfterSortedAdd is per Down key right after a sorted add (the add untimed). AppendWidening is")
print("1000 appends, each row wider than the last. ResidentPaged is the peak resident memory of a process")
print("holding 32767 shown rows paged through top to bottom, minus what it held before the rows were added")
print("(each in a process of its own).")
if ROUNDS:
    print(f"AppendUnsorted and AppendSorted are the median of {max(ROUNDS.values())} rounds' medians, the control")
    print("and Qt taking turns.")
