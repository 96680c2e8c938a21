#!/usr/bin/python3
"""The hours report's CSV computed on its own with python3-dbfread and the decimal module.

    hours_report_peer.py FOLDER FROM TO OUTFILE [--overtime-after HOURS]
                         [--week-starts DAY] [--overtime-rate R]

FROM and TO are YYYY-MM-DD. Reads FOLDER/employee.dbf, FOLDER/shiftrecord.dbf,
FOLDER/archive/*.dbf and FOLDER/audit.dbf as raw bytes (no floating point anywhere) and writes
the CSV file the report must give to OUTFILE, so a test compares the two byte for byte.

The rules, as a user would state them:
- A shift is closed when DONE is true, open when DONE is not true and END is blank, and "to
  check" when DONE is not true and END is filled. Closed shifts dated in the range count; shifts
  to check dated in the range are listed after the rows; open and deleted shifts are left out.
- A shift is known by name, date and start time, and belongs to the first table holding it (the
  shift table, then the archive copies by file name).
- A shift in an archive copy whose name the audit trail says was changed (employee.dbf, NAME,
  old and new value) after the shift started is counted under the new name, following the
  renames in the order they were made.
- Overtime: per name, the shifts of each week (seven days from the chosen weekday) are taken in
  date and start order; an hour worked after the week reached HOURS is overtime. Shifts of the
  first week dated before the range count toward the limit but are not reported.
- Gross pay is regular hours x rate + overtime hours x rate x R (without overtime: hours x
  rate), rounded half away from zero to cents once per employee; the total is the sum of the
  rounded gross pay.
"""

import csv
import datetime
import decimal
import io
import os
import sys

from dbfread import DBF

CENT = decimal.Decimal("0.01")
ZERO = decimal.Decimal(0)
DAYS = ["sunday", "monday", "tuesday", "wednesday", "thursday", "friday", "saturday"]


def records(path):
    """Non-deleted records of a table as dicts of raw bytes."""
    return DBF(path, raw=True, encoding="utf-8")


def text(raw):
    return raw.decode("utf-8").rstrip(" ")


def day(raw):
    try:
        return datetime.date(int(raw[0:4]), int(raw[4:6]), int(raw[6:8]))
    except ValueError:
        return None


def number(raw):
    raw = raw.strip(b" \0")
    return decimal.Decimal(raw.decode("ascii")) if raw else ZERO


def money(value):
    return str(value.quantize(CENT, rounding=decimal.ROUND_HALF_UP))


def renames_of(folder):
    """The audit trail's renames of employees as (when, old, new), in time order."""
    path = os.path.join(folder, "audit.dbf")
    if not os.path.exists(path):
        return []
    found = []
    for rec in records(path):
        if text(rec["TABLE"]) != "employee.dbf" or text(rec["FIELD"]) != "NAME":
            continue
        old, new = text(rec["OLDVALUE"]), text(rec["NEWVALUE"])
        if old and new and old != new:
            found.append((text(rec["WHEN"]), old, new))
    return sorted(found, key=lambda r: r[0])


def renamed(name, moment, renames):
    for when, old, new in renames:
        if when > moment and old == name:
            name = new
    return name


def report_csv(folder, first, last, overtime):
    tables = [os.path.join(folder, "shiftrecord.dbf")]
    archive = os.path.join(folder, "archive")
    if os.path.isdir(archive):
        names = sorted(n for n in os.listdir(archive) if n.lower().endswith(".dbf"))
        tables += [os.path.join(archive, n) for n in names]
    renames = renames_of(folder)

    read_from = first
    if overtime:
        limit, week_start, factor = overtime
        # date.weekday(): Monday 0 .. Sunday 6; DAYS: Sunday 0.
        back = ((first.weekday() + 1) % 7 - week_start) % 7
        read_from = first - datetime.timedelta(days=back)

    owner = {}
    shifts = {}  # name -> [(date, start, hours)]
    to_check = []
    for index, path in enumerate(tables):
        for rec in records(path):
            done = rec["DONE"] in (b"T", b"t", b"Y", b"y")
            end_blank = not rec["END"].strip(b" \0")
            if not done and end_blank:
                continue
            when = day(rec["SHIFTDATE"])
            if when is None or not read_from <= when <= last:
                continue
            name, start = text(rec["NAME"]), text(rec["START"])
            if index > 0:
                name = renamed(name, when.isoformat() + " " + start, renames)
            key = (name, when, start)
            if owner.setdefault(key, index) != index:
                continue
            hours = number(rec["HOURS"])
            if not done:
                if when >= first:
                    to_check.append((name, when, start, text(rec["END"]), hours))
                continue
            shifts.setdefault(name, []).append((when, start, hours))

    def tally(name):
        """Shifts, hours, regular and overtime hours of a name within the range."""
        count, worked, regular, extra = 0, ZERO, ZERO, ZERO
        week_total = {}
        for when, start, hours in sorted(shifts.get(name, []), key=lambda s: (s[0], s[1])):
            week = (when - read_from).days // 7
            before = week_total.get(week, ZERO)
            week_total[week] = before + hours
            if when < first:
                continue
            count += 1
            worked += hours
            if overtime:
                reg = min(hours, max(ZERO, overtime[0] - before))
                regular += reg
                extra += hours - reg
        return count, worked, regular, extra

    rows = []
    claimed = set()
    totals = [0, ZERO, ZERO, ZERO, ZERO]
    for rec in records(os.path.join(folder, "employee.dbf")):
        name = text(rec["NAME"])
        rate = number(rec["PAYRATE"])
        count, worked, regular, extra = tally(name) if name else (0, ZERO, ZERO, ZERO)
        if name:
            claimed.add(name)
        if overtime:
            gross = regular * rate + extra * rate * overtime[2]
        else:
            gross = worked * rate
        gross = gross.quantize(CENT, rounding=decimal.ROUND_HALF_UP)
        hours_cells = [money(worked)] + ([money(regular), money(extra)] if overtime else [])
        rows.append([name, str(count)] + hours_cells + [money(rate), money(gross)])
        for i, v in enumerate([count, worked, regular, extra, gross]):
            totals[i] += v
    total_hours = [money(totals[1])] + ([money(totals[2]), money(totals[3])] if overtime else [])
    rows.append(["Total", str(totals[0])] + total_hours + ["", money(totals[4])])
    for name in sorted((n for n in shifts if n not in claimed), key=lambda n: n.encode("utf-8")):
        count, worked, regular, extra = tally(name)
        if count == 0:
            continue
        hours_cells = [money(worked)] + ([money(regular), money(extra)] if overtime else [])
        rows.append([name, str(count)] + hours_cells + ["", ""])

    def as_text(cell):
        return "'" + cell if cell[:1] in ("=", "+", "-", "@", "\t", "\r") else cell

    out = io.StringIO()
    writer = csv.writer(out, lineterminator="\r\n")
    if overtime:
        writer.writerow(["Employee", "Shifts", "Hours", "Regular Hours", "Overtime Hours",
                         "Pay Rate", "Gross Pay"])
    else:
        writer.writerow(["Employee", "Shifts", "Hours", "Pay Rate", "Gross Pay"])
    for row in rows:
        writer.writerow([as_text(row[0])] + row[1:])
    if to_check:
        out.write("\r\n")
        writer.writerow(["Shifts to check (not counted)", "Date", "Start", "End", "Hours"])
        to_check.sort(key=lambda s: (s[0].encode("utf-8"), s[1], s[2].encode("utf-8")))
        for name, when, start, end, hours in to_check:
            writer.writerow([as_text(name), when.isoformat(), as_text(start), as_text(end),
                             money(hours)])
    return "\ufeff" + out.getvalue()


def main():
    args = sys.argv[1:]
    options = {}
    while len(args) > 4:
        options[args[-2]] = args[-1]
        args = args[:-2]
    folder, first, last, path = args
    first = datetime.date.fromisoformat(first)
    last = datetime.date.fromisoformat(last)
    overtime = None
    if "--overtime-after" in options:
        asked = options.get("--week-starts", "sunday").lower()
        week_start = [i for i, d in enumerate(DAYS) if asked in (d, d[:3])][0]
        overtime = (decimal.Decimal(options["--overtime-after"]), week_start,
                    decimal.Decimal(options.get("--overtime-rate", "1.5")))
    with open(path, "wb") as f:
        f.write(report_csv(folder, first, last, overtime).encode("utf-8"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
