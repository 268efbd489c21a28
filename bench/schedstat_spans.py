#!/usr/bin/env python3
"""Where the spans of a bench run went, by thread: the file VELK_BENCH_SCHEDSTAT=<file> left
(sched_marks.h) read back. For each span (the marks "<name> start" and "<name> end") and each
thread group of the program ("app") and of the simulator ("sim"): milliseconds on a core,
milliseconds waiting for a core, slices run and the mean wait of a slice. Threads of one kind
(llvmpipe-0, llvmpipe-1, ...) count as one group. Then the same figures averaged over the rounds
(the spans whose names differ only in ", round N").

    bench/schedstat_spans.py <file> [--rounds-only] [--top N]
"""
import re
import sys
from collections import OrderedDict, defaultdict


def read(path):
    marks = []  # (name, ns, {(who, tid): (comm, run, wait, slices)})
    with open(path) as f:
        for line in f:
            cells = line.split()
            if not cells:
                continue
            if cells[0] == "MARK":
                marks.append((cells[1], int(cells[2]), {}))
            elif marks and len(cells) >= 6:
                who, tid, comm = cells[0], cells[1], cells[2]
                marks[-1][2][(who, tid)] = (comm, int(cells[3]), int(cells[4]), int(cells[5]))
    return marks


def group(who, comm):
    return who + ":" + (re.sub(r"[-_:#]?\d+$", "", comm) or comm)


def spans(marks):
    opened = {}
    out = OrderedDict()
    for name, ns, threads in marks:
        if name.endswith("_start"):
            opened[name[: -len("_start")]] = (ns, threads)
        elif name.endswith("_end") and name[: -len("_end")] in opened:
            key = name[: -len("_end")]
            ns0, before = opened.pop(key)
            groups = defaultdict(lambda: [0, 0, 0])
            for tk, (comm, run, wait, slices) in threads.items():
                b = before.get(tk)
                r0, w0, s0 = (b[1], b[2], b[3]) if b else (0, 0, 0)
                g = groups[group(tk[0], comm)]
                g[0] += run - r0
                g[1] += wait - w0
                g[2] += slices - s0
            out[key] = (ns - ns0, groups)
    return out


def table(title, wall_ns, groups, top):
    print(f"{title}: wall {wall_ns / 1e6:.0f} ms")
    totals = defaultdict(lambda: [0, 0, 0])
    for g, v in groups.items():
        t = totals[g.split(":")[0]]
        for i in range(3):
            t[i] += v[i]
    print(f"  {'thread':28} {'run ms':>9} {'wait ms':>9} {'slices':>8} {'wait/slice us':>14}")
    for g, (run, wait, slices) in sorted(groups.items(), key=lambda kv: -(kv[1][0] + kv[1][1]))[:top]:
        per = wait / slices / 1e3 if slices else 0
        print(f"  {g:28} {run / 1e6:9.1f} {wait / 1e6:9.1f} {slices:8.0f} {per:14.1f}")
    for who, (run, wait, slices) in sorted(totals.items()):
        print(f"  {'(all ' + who + ')':28} {run / 1e6:9.1f} {wait / 1e6:9.1f} {slices:8.0f}")


def main():
    args = sys.argv[1:]
    top = int(args[args.index("--top") + 1]) if "--top" in args else 8
    rounds_only = "--rounds-only" in args
    found = spans(read(args[0]))
    if not rounds_only:
        for name, (wall, groups) in found.items():
            table(name.replace("_", " "), wall, groups, top)
    merged = OrderedDict()
    for name, (wall, groups) in found.items():
        key = re.sub(r",_round_\d+", "", name)
        merged.setdefault(key, []).append((wall, groups))
    print("\n== averaged over the rounds")
    for key, runs in merged.items():
        n = len(runs)
        groups = defaultdict(lambda: [0, 0, 0])
        for _, g in runs:
            for name, v in g.items():
                for i in range(3):
                    groups[name][i] += v[i] / n
        table(f"{key.replace('_', ' ')} ({n} spans)", sum(w for w, _ in runs) / n, groups, top)


if __name__ == "__main__":
    main()
