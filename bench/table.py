#!/usr/bin/env python3
"""Writes the benchmark table into bench/README.md between its markers.

usage: bench/table.py OUT_DIR README MACHINE_LINE

OUT_DIR holds the Google Benchmark JSON files (*.json, for the counters and errors) and
samples.tsv (one line per measured operation: key, kind, milliseconds; see samples.h).
Median and 95th percentile are taken over every operation of every repetition.
Only the standard library is used.
"""
import glob
import json
import os
import statistics
import sys

BEGIN = "<!-- bench-table:begin -->"
END = "<!-- bench-table:end -->"
LINK_BEGIN = "<!-- bench-link:begin -->"
LINK_END = "<!-- bench-link:end -->"

# The remote-link table: action, sample key, floor kind, round trips counter, target at
# 20 ms. Taken from OUT_DIR/rttN/ (bench/run.sh runs them through bench/delay_proxy.py).
LINK_ROWS = [
    ("scan one box (1,000 items already)", "BM_ScanPacket", "floor", "round_trips_per_scan", "100 ms"),
    ("save one own-label item through the editor", "BM_GravaItemEtiquetaPropria", "floor_prepared",
     "round_trips", "100 ms"),
    ("pallet of 50 boxes", "BM_GravaPallet", "floor_prepared", "round_trips", "150 ms"),
    ("open the requisition list, first rows", "BM_OpenList", "floor", "round_trips", "400 ms"),
    ("open the detail form of 1,000 items", "BM_OpenDetail", "floor", "round_trips", ""),
    ("close a requisition, list read again", "BM_Close", "floor", "round_trips", ""),
    ("reopen a requisition, list read again", "BM_Reopen", "floor", "round_trips", ""),
    ("list print preparation", "BM_ListPrintPreparation", "floor", "round_trips", ""),
    ("batch of 10,000 boxes (Requisitar)", "BM_Requisitar", "floor", "round_trips", ""),
    ("Marcar todas over the 10,000 boxes listed", "BM_MarcarTodas", "floor", "round_trips", ""),
]

SCALE = "100k req."  # of the scale company, all in the last 90 days
# Rows: hot path, sample key, floor kind, statements counter, round trips counter,
# scale, target, what the floor is. A key names a benchmark and its arguments; its
# counters come from the JSON runs whose name starts with it.
ROWS = [
    ("open the requisition list, first rows painted (1st of a session)", "BM_OpenList", "floor",
     "statements", "round_trips", "67.8k rows shown (default 60 days)", "300 ms",
     "its statements replayed raw on a new session"),
    ("search, 100k rows, first rows painted", "BM_ListSearch/sorted_by:-1", "floor",
     "statements", "round_trips", "100k rows", "300 ms", "same statement raw, kept session"),
    ("search with the grid sorted by Observação", "BM_ListSearch/sorted_by:4", "floor",
     "statements", "round_trips", "100k rows", "300 ms", "same statement raw, kept session"),
    ("search, 1st of a session", "BM_ListSearchInSession/nth:1/prepared:0", "floor",
     "statements", "round_trips", "100k rows", "300 ms", "same statement raw, 1st of a new session"),
    ("search, 10th of a session (warm)", "BM_ListSearchInSession/nth:10/prepared:0", "floor",
     "statements", "round_trips", "100k rows", "1.3× floor", "same statement raw, 10th of a new session"),
    ("sort by Observação (text), ascending", "BM_ListLocalSort/column:4/desc:0", "floor",
     "statements", "round_trips", "100k rows", "200 ms", "std::sort of the column's values (no database work)"),
    ("sort by Observação (text), descending", "BM_ListLocalSort/column:4/desc:1", "floor",
     "statements", "round_trips", "100k rows", "200 ms", "std::sort of the column's values (no database work)"),
    ("sort by Requisição (number), ascending", "BM_ListLocalSort/column:0/desc:0", "floor",
     "statements", "round_trips", "100k rows", "200 ms", "std::sort of the column's values (no database work)"),
    ("sort by Requisição (number), descending", "BM_ListLocalSort/column:0/desc:1", "floor",
     "statements", "round_trips", "100k rows", "200 ms", "std::sort of the column's values (no database work)"),
    ("sort by Data (date-time), ascending", "BM_ListLocalSort/column:1/desc:0", "floor",
     "statements", "round_trips", "100k rows", "200 ms", "std::sort of the column's values (no database work)"),
    ("lookup word search \"Contendo\", same dialog", "BM_Pesquisa_Contendo", "floor",
     "statements", "round_trips", "100k products", "", "same statement raw, kept session"),
    ("lookup word search \"Iniciado\", same dialog", "BM_Pesquisa_Iniciado", "floor",
     "statements", "round_trips", "100k products", "", "same statement raw, kept session"),
    ("lookup word search, 1st of a session", "BM_PesquisaInSession/nth:1/prepared:0", "floor",
     "statements", "round_trips", "100k products", "", "same statement raw, 1st of a new session"),
    ("lookup word search, 10th of a session (warm)", "BM_PesquisaInSession/nth:10/prepared:0", "floor",
     "statements", "round_trips", "100k products", "", "same statement raw, 10th of a new session"),
    ("open the detail form of a requisition of 1,000 items (warm)", "BM_OpenDetail", "floor",
     "statements", "round_trips", "1,000 items", "", "its statements replayed raw, kept session"),
    ("post one own-label item through the item editor (warm)", "BM_GravaItemEtiquetaPropria",
     "floor_prepared", "statements", "round_trips", "2M boxes", "",
     "the same statements prepared once on a raw session"),
    ("the same, beside plain PQexecParams (warm)", "BM_GravaItemEtiquetaPropria", "floor",
     "statements", "round_trips", "2M boxes", "", "the same statements through PQexecParams"),
    ("pallet of 50 boxes through the item editor's pallet mode (warm)", "BM_GravaPallet",
     "floor_prepared", "statements", "round_trips", "50 boxes", "",
     "the same statements prepared once on a raw session"),
    ("scan one box, packet to stored item (warm)", "BM_ScanPacket", "floor",
     "statements_per_scan", "round_trips_per_scan", "1,000 items + 1/scan", "",
     "the scan's statements through PQexecParams"),
    ("batch Requisitar of 10,000 boxes", "BM_Requisitar", "floor", "statements", "round_trips",
     "10,000 boxes", "3 s", "the window's insert statement raw (PQexecParams)"),
    ("report of 1,000 requisitions: query, layout, PDF", "BM_RequisitionReportPdf/por_produto:0", "floor",
     "statements", "round_trips", "20,000 items", "5 s", "its query raw"),
    ("the same with product totals", "BM_RequisitionReportPdf/por_produto:1", "floor",
     "statements", "round_trips", "20,000 items", "", "its query raw"),
    ("report preview, first page painted", "BM_PreviewFirstPage", "floor", "statements", "round_trips",
     "20,000 items", "", "its query raw"),
    ("list print preparation", "BM_ListPrintPreparation", "floor", "statements", "round_trips",
     "100k rows shown", "", "its statements replayed raw"),
]


def percentile(values, p):
    """Nearest rank: the smallest value with at least p of the values at or below it."""
    v = sorted(values)
    rank = max(1, -(-len(v) * p // 100))  # ceil
    return v[int(rank) - 1]


def fmt_ms(ms):
    if ms is None:
        return "—"
    if ms >= 1000:
        return f"{ms / 1000:,.2f} s"
    if ms >= 10:
        return f"{ms:,.0f} ms"
    if ms >= 1:
        return f"{ms:.2f} ms"
    return f"{ms:.3f} ms"


def fmt_count(x):
    if x is None:
        return "—"
    return f"{x:,.0f}" if abs(x - round(x)) < 0.05 else f"{x:,.1f}"


def load(out_dir):
    samples = {}
    path = os.path.join(out_dir, "samples.tsv")
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            for line in f:
                key, kind, ms = line.rstrip("\n").split("\t")
                samples.setdefault((key, kind), []).append(float(ms))
    runs = []
    for name in sorted(glob.glob(os.path.join(out_dir, "*.json"))):
        with open(name, encoding="utf-8") as f:
            try:
                runs += json.load(f).get("benchmarks", [])
            except json.JSONDecodeError:
                pass  # a program that died mid-run: its rows show as not run
    return samples, runs


def matching(runs, key):
    return [r for r in runs
            if r.get("run_type") == "iteration"
            and (r["run_name"] == key or r["run_name"].startswith(key + "/"))]


def table(samples, runs):
    lines = ["| hot path | scale | median | p95 | statements/op | round trips/op | raw floor median"
             " | ratio (median/floor) | target | operations |",
             "|---|---|---|---|---|---|---|---|---|---|"]
    notes = []
    for label, key, floor_kind, st, rt, scale, target, floor_what in ROWS:
        ops = samples.get((key, "op"), [])
        floors = samples.get((key, floor_kind), [])
        mine = matching(runs, key)
        errors = sorted({r.get("error_message", "") for r in mine if r.get("error_occurred")})
        if not ops:
            why = "not run" + (": " + "; ".join(errors) if errors else "")
            lines.append(f"| {label} | {scale} | {why} | | | | | | {target} | 0 |")
            continue

        def counter(name):
            values = [r[name] for r in mine if name in r]
            return statistics.median(values) if values else None

        median = statistics.median(ops)
        floor = statistics.median(floors) if floors else None
        ratio = f"{median / floor:.2f}" if floor else "—"
        flag = " (error: " + "; ".join(errors) + ")" if errors else ""
        lines.append(f"| {label}{flag} | {scale} | {fmt_ms(median)} | {fmt_ms(percentile(ops, 95))}"
                     f" | {fmt_count(counter(st))} | {fmt_count(counter(rt))} | {fmt_ms(floor)}"
                     f" | {ratio} | {target} | {len(ops)} |")
        notes.append(f"- {label}: `{key}`; floor: {floor_what}.")
    return lines, notes


def link_table(out_dir):
    rtts = sorted(int(os.path.basename(d)[3:]) for d in glob.glob(os.path.join(out_dir, "rtt*"))
                  if os.path.basename(d)[3:].isdigit())
    if not rtts:
        return []
    data = {rtt: load(os.path.join(out_dir, f"rtt{rtt}")) for rtt in rtts}
    titles = {rtt: f"{rtt} ms RTT" for rtt in rtts}
    # The loopback itself, without the proxy (bench/link.sh OUT direct ...), first.
    if os.path.isdir(os.path.join(out_dir, "direct")):
        data["direct"] = load(os.path.join(out_dir, "direct"))
        titles["direct"] = "loopback, no proxy"
        rtts = ["direct"] + rtts
    head = "| action | round trips |" + "".join(f" {titles[rtt]}: median (p95) | floor |" for rtt in rtts)
    head += " target at 20 ms |"
    lines = [head, "|---|---|" + "---|---|" * len(rtts) + "---|"]
    for label, key, floor_kind, rt, target in LINK_ROWS:
        cells, trips = [], None
        for rtt in rtts:
            samples, runs = data[rtt]
            ops = samples.get((key, "op"), [])
            floors = samples.get((key, floor_kind), [])
            values = [r[rt] for r in matching(runs, key) if rt in r]
            if values and trips is None:
                trips = statistics.median(values)
            if ops:
                cells.append(f" {fmt_ms(statistics.median(ops))} ({fmt_ms(percentile(ops, 95))}) |"
                             f" {fmt_ms(statistics.median(floors) if floors else None)} |")
            else:
                cells.append(" not run | |")
        lines.append(f"| {label} | {fmt_count(trips)} |" + "".join(cells) + f" {target} |")
    return lines


def replace_block(text, begin, end, block):
    if begin in text and end in text:
        head, rest = text.split(begin, 1)
        tail = rest.split(end, 1)[1]
        return head + "\n".join(block) + tail
    return text.rstrip("\n") + "\n\n" + "\n".join(block) + "\n"


def main():
    out_dir, readme, machine = sys.argv[1], sys.argv[2], sys.argv[3]
    samples, runs = load(out_dir)
    lines, notes = table(samples, runs)
    block = [BEGIN, "", machine, ""] + lines + ["", "The rows: benchmark, and what its floor is.", ""] + notes + ["", END]
    with open(readme, encoding="utf-8") as f:
        text = f.read()
    # Only the remote-link pass in OUT_DIR (bench/link.sh alone): the first table stays.
    if runs or samples:
        text = replace_block(text, BEGIN, END, block)
    link = link_table(out_dir)
    if link:
        text = replace_block(text, LINK_BEGIN, LINK_END, [LINK_BEGIN, "", machine, ""] + link + ["", LINK_END])
    with open(readme, "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    main()
