"""The scans of the shift table and the clear, each beside its C rival in the same run:
START SHIFT's check for an open shift, Add Shift's overlap check (the table and an archived
period of a million shifts), the rename's move of one employee's shifts, the clear of the pay
period (archive copy and rewrite, synced), at 1M and 10M shifts; and with 100,000 employees the
employee names of the START SHIFT and END SHIFT list beside a C program reading them
(bench/rivals/c_employee_names.c), and the START SHIFT, END SHIFT and Add Shift windows opened on
offscreen Qt with the keys of a name typed (bench/window_run.cpp, a fresh process each, whose
first window was shown before the time is taken). Run by `bench/compare --scans`.

Each round runs ours and the rival back to back, in turn order reversed every other round;
a figure is the median of its rounds, a ratio the median of the rounds' own ratios. The times
are those the programs measure themselves (the process start left out): scan_run times the
store command, the rivals (bench/rivals/c_name_scan.c, c_clear.c) their work. Before each clear
the table is copied afresh and synced, outside the time. Peak memory: /usr/bin/time's maximum
resident size of one run of each.
"""

import math
import os
import shutil
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
PERSON = "Zz Bench Person"    # an employee without shifts: START SHIFT reads the whole table
OVERLAP = "Jo Pelletier"      # about 1,000 shifts a million
MOVED = ("Oscar Girard", "Oscar Girard-Moved")
ARCHIVED = "shiftrecord_20151231_000000.dbf"


def log(text):
    print(text, file=sys.stderr, flush=True)


def seconds(cmd, cwd=None):
    out = subprocess.run(cmd, cwd=cwd, check=True, stdout=subprocess.PIPE, text=True).stdout
    return float(out.split()[0])


def peak_mb(cmd):
    out = subprocess.run(["/usr/bin/time", "-f", "%M"] + cmd, check=True,
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    return int(out.stderr.strip().splitlines()[-1]) / 1024.0


def prepare(data, scan_run, source_1m):
    """DATA/scan1m and DATA/scan10m: the tables, employee.dbf with PERSON, an archived period;
    DATA/clear1m and DATA/clear10m: where the clears run on fresh copies."""
    sizes = {}
    for label, tile in (("1M", 1), ("10M", 10)):
        folder = os.path.join(data, "scan" + label.lower(), "random")
        if not os.path.exists(os.path.join(folder, "shiftrecord.dbf")):
            if tile == 1:
                os.makedirs(folder, exist_ok=True)
                for name in ("shiftrecord.dbf", "employee.dbf"):
                    shutil.copyfile(os.path.join(os.path.dirname(source_1m), name),
                                    os.path.join(folder, name))
            else:
                subprocess.run([sys.executable, os.path.join(HERE, "gen_tables"),
                                os.path.dirname(folder), "--tile", str(tile), "--from",
                                source_1m], check=True, stdout=subprocess.DEVNULL)
            os.makedirs(os.path.join(folder, "archive"), exist_ok=True)
            shutil.copyfile(source_1m, os.path.join(folder, "archive", ARCHIVED))
            subprocess.run([scan_run, folder, "addemp", PERSON], check=True,
                           stdout=subprocess.DEVNULL)
            # The open shift START SHIFT then finds, at the table's end.
            subprocess.run([scan_run, folder, "start", PERSON], check=True,
                           stdout=subprocess.DEVNULL)
        clear = os.path.join(data, "clear" + label.lower())
        os.makedirs(clear, exist_ok=True)
        shutil.copyfile(os.path.join(folder, "employee.dbf"), os.path.join(clear, "employee.dbf"))
        sizes[label] = (folder, clear)
    return sizes


def fresh_clear_table(folder, clear):
    shutil.rmtree(os.path.join(clear, "archive"), ignore_errors=True)
    os.makedirs(os.path.join(clear, "archive"))
    for leftover in ("shiftrecord.dbf.tmp", "audit.dbf"):
        if os.path.exists(os.path.join(clear, leftover)):
            os.remove(os.path.join(clear, leftover))
    shutil.copyfile(os.path.join(folder, "shiftrecord.dbf"), os.path.join(clear, "shiftrecord.dbf"))
    subprocess.run(["sync"], check=True)


def window_figures(window_run, staff):
    """One fresh process per window: its first opening (after a first window has been shown, as
    the main window is), and for START SHIFT the keys of "Zoe" typed then."""
    figures = {}
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    for command, title in (("start", "START SHIFT"), ("end", "END SHIFT"), ("addshift", "Add Shift")):
        typed = ["Zoe"] if command != "end" else []
        out = subprocess.run([window_run, staff, command, "1"] + typed, check=True, env=env,
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout
        keys = []
        for line in out.splitlines():
            parts = line.split()
            if parts[1] == "open":
                figures["%s window opened, fresh process" % title] = float(parts[0])
            elif parts[1] == "list":
                figures["Add Shift name list opened"] = float(parts[0])
            elif parts[1] == "key":
                keys.append(float(parts[0]))
        if keys and command == "start":
            figures["START SHIFT name list, first key typed"] = keys[0]
            figures["START SHIFT name list, next keys (slowest)"] = max(keys[1:])
    return figures


def run_group(build_dir, data, work, rounds, source_1m, staff, names_only=False):
    scan_run = os.path.join(build_dir, "bench", "program", "scan_run")
    window_run = os.path.join(build_dir, "bench", "program", "window_run")
    name_scan = os.path.join(work, "c_name_scan")
    c_clear = os.path.join(work, "c_clear")
    c_names = os.path.join(work, "c_employee_names")
    for src, exe in (("c_name_scan.c", name_scan), ("c_clear.c", c_clear),
                     ("c_employee_names.c", c_names)):
        subprocess.run(["cc", "-O2", os.path.join(HERE, "rivals", src), "-o", exe], check=True)
    sizes = {} if names_only else prepare(data, scan_run, source_1m)

    def pairs(folder, clear):
        table = os.path.join(folder, "shiftrecord.dbf")
        archived = os.path.join(folder, "archive", ARCHIVED)
        state = {"moved": False}

        def rename_ours():
            old, new = MOVED if not state["moved"] else MOVED[::-1]
            t = seconds([scan_run, folder, "rename", "2", new])
            state["moved"] = not state["moved"]
            return t

        def rename_rival():
            old, new = MOVED if not state["c"] else MOVED[::-1]
            t = seconds([name_scan, "move", old, new, table])
            state["c"] = not state["c"]
            return t
        state["c"] = False

        def clear_ours():
            fresh_clear_table(folder, clear)
            return seconds([scan_run, clear, "clear"])

        def clear_rival():
            fresh_clear_table(folder, clear)
            return seconds([c_clear, os.path.join(clear, "shiftrecord.dbf")])

        return {
            "START SHIFT (open-shift check)": (
                lambda: seconds([scan_run, folder, "start", PERSON]),
                lambda: seconds([name_scan, "open", PERSON, table]),
                ([scan_run, folder, "start", PERSON], [name_scan, "open", PERSON, table])),
            "Add Shift overlap (table + 1M archive)": (
                lambda: seconds([scan_run, folder, "overlap", OVERLAP]),
                lambda: seconds([name_scan, "match", OVERLAP, table, archived]),
                ([scan_run, folder, "overlap", OVERLAP],
                 [name_scan, "match", OVERLAP, table, archived])),
            "rename with shifts moved": (rename_ours, rename_rival, None),
            "clear (archive + rewrite + fsync)": (clear_ours, clear_rival, None),
        }

    figures = {}  # (row, size) -> ([ours], [rival], [ratios])
    peaks = {}
    for r in range(rounds):
        for label, (folder, clear) in sizes.items():
            subprocess.run(["cat", os.path.join(folder, "shiftrecord.dbf")], check=True,
                           stdout=subprocess.DEVNULL)
            for row, (ours, rival, _) in pairs(folder, clear).items():
                # The rename moves the shifts there and back: both sides twice a round.
                times = 2 if row.startswith("rename") else 1
                for _ in range(times):
                    if r % 2 == 0:
                        a, b = ours(), rival()
                    else:
                        b, a = rival(), ours()
                    ours_l, rival_l, ratios = figures.setdefault((row, label), ([], [], []))
                    ours_l.append(a)
                    rival_l.append(b)
                    ratios.append(a / b)
            log("scan round %d %s done" % (r + 1, label))
    for label, (folder, clear) in sizes.items():
        for row, (_, _, cmds) in pairs(folder, clear).items():
            if cmds:
                peaks[(row, label)] = (peak_mb(cmds[0]), peak_mb(cmds[1]))
        fresh_clear_table(folder, clear)
        peaks[("clear (archive + rewrite + fsync)", label)] = (
            peak_mb([scan_run, clear, "clear"]), None)
        fresh_clear_table(folder, clear)
        peaks[("clear (archive + rewrite + fsync)", label)] = (
            peaks[("clear (archive + rewrite + fsync)", label)][0],
            peak_mb([c_clear, os.path.join(clear, "shiftrecord.dbf")]))

    names = {"ours": [], "c": [], "ratios": []}
    windows = {}  # row -> [seconds per round]
    if staff:
        employees = os.path.join(staff, "employee.dbf")
        for r in range(rounds):
            if r % 2 == 0:
                a = seconds([scan_run, staff, "names"])
                b = seconds([c_names, employees])
            else:
                b = seconds([c_names, employees])
                a = seconds([scan_run, staff, "names"])
            names["ours"].append(a)
            names["c"].append(b)
            names["ratios"].append(a / b)
            for row, value in window_figures(window_run, staff).items():
                windows.setdefault(row, []).append(value)
        log("names and windows done")

    targets = {"START SHIFT (open-shift check)": 2.0, "Add Shift overlap (table + 1M archive)": 2.0,
               "rename with shifts moved": 2.0, "clear (archive + rewrite + fsync)": 1.5}
    lines = ["| command | size | ours | C rival | ratio (median of rounds) | target | "
             "growth 1M->10M | peak MB ours / C |",
             "|---|---|---:|---:|---:|---:|---:|---|"]
    for row in targets if sizes else ():
        m1 = statistics.median(figures[(row, "1M")][0])
        m10 = statistics.median(figures[(row, "10M")][0])
        growth = math.log(m10 / m1) / math.log(10) if m1 > 0 else float("nan")
        for label in ("1M", "10M"):
            ours_l, rival_l, ratios = figures[(row, label)]
            ratio = statistics.median(ratios)
            peak = peaks.get((row, label))
            peak_text = "%.0f / %.0f" % peak if peak and peak[1] is not None else "-"
            lines.append("| %s | %s | %.3f s | %.3f s | %s%.2f%s | <= %.1f | %s | %s |" % (
                row, label, statistics.median(ours_l), statistics.median(rival_l),
                "" if ratio <= targets[row] else "**", ratio,
                "" if ratio <= targets[row] else "**", targets[row],
                "%.2f" % growth if label == "10M" else "", peak_text))
    if names["ours"]:
        lines.append("| START/END SHIFT employee names, 100k employees | 100k | %.4f s | %.4f s | "
                     "%.2f | < 0.100 s | | - |" % (statistics.median(names["ours"]),
                                                   statistics.median(names["c"]),
                                                   statistics.median(names["ratios"])))
        for row, values in windows.items():
            lines.append("| %s | 100k | %.4f s | - | - | < 0.100 s | | - |" % (
                row, statistics.median(values)))
    lines.append("")
    lines.append("Figures round by round (seconds):")
    for (row, label), (ours_l, rival_l, _) in figures.items():
        lines.append("- %s, %s, ours: %s" % (row, label, " ".join("%.4f" % v for v in ours_l)))
        lines.append("- %s, %s, C: %s" % (row, label, " ".join("%.4f" % v for v in rival_l)))
    if names["ours"]:
        lines.append("- employee names, 100k, ours: %s" % " ".join("%.4f" % v for v in names["ours"]))
        lines.append("- employee names, 100k, C: %s" % " ".join("%.4f" % v for v in names["c"]))
    for row, values in windows.items():
        lines.append("- %s: %s" % (row, " ".join("%.4f" % v for v in values)))
    return "\n".join(lines)
