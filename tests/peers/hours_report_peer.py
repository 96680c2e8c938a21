#!/usr/bin/python3
"""The hours report computed on its own with python3-dbfread, compared with a CSV file.

    hours_report_peer.py FOLDER FROM TO CSVFILE

FROM and TO are YYYY-MM-DD. Reads FOLDER/employee.dbf, FOLDER/shiftrecord.dbf and
FOLDER/archive/*.dbf as raw bytes (no floating point anywhere), works out the rows the report
must hold, reads CSVFILE with the csv module and prints every difference. Exit 0 when the file
holds exactly the expected rows, 1 otherwise.

The rules, as a user would state them: a closed shift (END not blank, record not deleted) whose
date lies in the range counts; a shift is known by name, date and start time, and belongs to
the first table holding it (the shift table, then the archive copies by file name); gross pay
is hours times pay rate, rounded half away from zero to cents.
"""

import csv
import datetime
import decimal
import os
import sys

from dbfread import DBF

CENT = decimal.Decimal("0.01")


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
    return decimal.Decimal(raw.decode("ascii")) if raw else decimal.Decimal(0)


def expected_rows(folder, first, last):
    tables = [os.path.join(folder, "shiftrecord.dbf")]
    archive = os.path.join(folder, "archive")
    if os.path.isdir(archive):
        names = sorted(n for n in os.listdir(archive) if n.lower().endswith(".dbf"))
        tables += [os.path.join(archive, n) for n in names]

    owner = {}
    count = {}
    hours = {}
    for index, path in enumerate(tables):
        for rec in records(path):
            if not rec["END"].strip(b" \0"):
                continue
            when = day(rec["SHIFTDATE"])
            if when is None or not first <= when <= last:
                continue
            key = (text(rec["NAME"]), when, text(rec["START"]))
            if owner.setdefault(key, index) != index:
                continue
            name = key[0]
            count[name] = count.get(name, 0) + 1
            hours[name] = hours.get(name, decimal.Decimal(0)) + number(rec["HOURS"])

    def money(value):
        return str(value.quantize(CENT, rounding=decimal.ROUND_HALF_UP))

    rows = []
    claimed = set()
    total_shifts, total_hours, total_gross = 0, decimal.Decimal(0), decimal.Decimal(0)
    for rec in records(os.path.join(folder, "employee.dbf")):
        name = text(rec["NAME"])
        rate = number(rec["PAYRATE"])
        shifts = count.get(name, 0) if name else 0
        worked = hours.get(name, decimal.Decimal(0)) if name else decimal.Decimal(0)
        if name:
            claimed.add(name)
        gross = (worked * rate).quantize(CENT, rounding=decimal.ROUND_HALF_UP)
        rows.append([name, str(shifts), money(worked), money(rate), money(gross)])
        total_shifts += shifts
        total_hours += worked
        total_gross += gross
    rows.append(["Total", str(total_shifts), money(total_hours), "", money(total_gross)])
    for name in sorted((n for n in count if n not in claimed), key=lambda n: n.encode("utf-8")):
        rows.append([name, str(count[name]), money(hours[name]), "", ""])
    return rows


def main():
    folder, first, last, path = sys.argv[1:5]
    first = datetime.date.fromisoformat(first)
    last = datetime.date.fromisoformat(last)
    with open(path, "rb") as f:
        raw = f.read()
    problems = []
    if not raw.startswith(b"\xef\xbb\xbf"):
        problems.append("no UTF-8 byte-order mark at the start")
    with open(path, encoding="utf-8-sig", newline="") as f:
        got = list(csv.reader(f))
    want = [["Employee", "Shifts", "Hours", "Pay Rate", "Gross Pay"]]
    want += expected_rows(folder, first, last)
    if got != want:
        problems.append("rows differ")
        for k in range(max(len(got), len(want))):
            g = got[k] if k < len(got) else None
            w = want[k] if k < len(want) else None
            if g != w:
                problems.append("  row %d: got %r, want %r" % (k, g, w))
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
