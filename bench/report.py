#!/usr/bin/env python3
"""Turns bench_codec's JSON output into tables of throughput ratios and target checks.

Usage: bench_codec --benchmark_out=codec.json --benchmark_out_format=json
       python3 bench/report.py codec.json
"""
import json
import sys

KINDS = ["ascii", "accented", "cjk", "emoji"]

# (label, numerator, denominator, {corpus: minimum ratio})
# The targets hold for the preallocated ("-into") variants, as the competitors write into
# preallocated buffers too; the allocating variants are shown for the whole-load picture.
# They are checked on the large inputs, which run from memory as real files do; the 1 MiB
# rows run from the cache and are shown for comparison.
TARGET_SIZE = "64MiB"
COLUMNS = [
    ("into/Qt", "load/quillmar-into", "load/qt",
     {"ascii": 0.5, "accented": 1.0, "cjk": 1.5, "emoji": 1.5}),
    ("into/iconv", "load/quillmar-into", "load/iconv", dict.fromkeys(KINDS, 3.0)),
    ("load/Qt", "load/quillmar", "load/qt", {}),
    ("load/fromUtf8", "load/quillmar", "load/fromutf8", {}),
    ("load/memcpy", "load/quillmar", "load/memcpy", {}),
    ("save-into/Qt", "save/quillmar-into", "save/qt", dict.fromkeys(KINDS, 1.0)),
    ("save/Qt", "save/quillmar", "save/qt", {}),
    ("save/memcpy", "save/quillmar", "save/memcpy", {}),
    ("16LE/memcpy", "utf16le/quillmar", "utf16/memcpy", {}),
    ("16BE/memcpy", "utf16be/quillmar", "utf16/memcpy", {}),
    ("16BE-into/memcpy", "utf16be/quillmar-into", "utf16/memcpy", dict.fromkeys(KINDS, 0.5)),
]

THROUGHPUT = ["load/quillmar", "load/quillmar-into", "load/qt", "load/fromutf8", "load/iconv", "load/memcpy", "save/quillmar",
              "save/quillmar-into", "save/qt", "utf16le/quillmar", "utf16be/quillmar", "utf16be/quillmar-into", "utf16/memcpy"]


def load(path):
    """bytes_per_second by (operation/implementation, corpus, size); medians when repeated."""
    with open(path, encoding="utf-8") as f:
        data = json.load(f)
    rates, errors = {}, {}
    for b in data["benchmarks"]:
        repeated = b.get("run_type") == "aggregate"
        if repeated and b.get("aggregate_name") != "median":
            continue
        op, impl, kind, size = b.get("run_name", b["name"]).split("/")[:4]
        key = (f"{op}/{impl}", kind, size)
        if b.get("error_occurred"):
            errors[key] = b.get("error_message", "error")
        elif repeated or key not in rates:
            rates[key] = b["bytes_per_second"]
    return rates, errors


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    rates, errors = load(sys.argv[1])
    sizes = sorted({size for (_, _, size) in rates.keys() | errors.keys()},
                   key=lambda s: int(s.rstrip("MiB")))
    rows = [(kind, size) for size in sizes for kind in KINDS]
    misses = []

    print("Quillmar codec / competitor, throughput ratios ('!' marks a missed target)\n")
    print("| corpus | size | " + " | ".join(label for label, *_ in COLUMNS) + " |")
    print("|---|---|" + "---:|" * len(COLUMNS))
    for kind, size in rows:
        cells = []
        for label, num, den, targets in COLUMNS:
            a, b = rates.get((num, kind, size)), rates.get((den, kind, size))
            if a is None or b is None:
                cells.append("n/a")
                continue
            ratio = a / b
            target = targets.get(kind) if size == TARGET_SIZE else None
            missed = target is not None and ratio < target
            if missed:
                misses.append(f"{label} on {kind} {size}: {ratio:.2f}x, target {target}x")
            cells.append(f"{ratio:.2f}{' !' if missed else ''}")
        print(f"| {kind} | {size} | " + " | ".join(cells) + " |")

    print("\nThroughput, GB/s of file bytes\n")
    print("| corpus | size | " + " | ".join(THROUGHPUT) + " |")
    print("|---|---|" + "---:|" * len(THROUGHPUT))
    for kind, size in rows:
        cells = [f"{rates[(n, kind, size)] / 1e9:.2f}" if (n, kind, size) in rates else "n/a"
                 for n in THROUGHPUT]
        print(f"| {kind} | {size} | " + " | ".join(cells) + " |")

    print(f"\nTargets ({TARGET_SIZE}, preallocated variants): load >= 1.0x Qt on accented, >= 1.5x on cjk and emoji, >= 0.5x on ascii;"
          " load >= 3x iconv; save >= 1.0x Qt; UTF-16BE decode >= 0.5x memcpy.")
    for (name, kind, size), message in sorted(errors.items()):
        print(f"Not measured: {name}/{kind}/{size}: {message}")
    if misses:
        print("Missed targets:")
        for miss in misses:
            print(f"- {miss}")
    elif not errors:
        print("Every target met.")


if __name__ == "__main__":
    main()
