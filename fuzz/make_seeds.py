#!/usr/bin/env python3
"""Writes the seed tables of the fuzz corpus: small, valid or slightly damaged tables."""
import os
import struct
import sys

SHIFT = [("NAME", "C", 30, 0), ("SHIFTDATE", "D", 8, 0), ("START", "C", 8, 0),
         ("END", "C", 8, 0), ("DONE", "L", 1, 0), ("HOURS", "N", 5, 2)]
EMPLOYEE = [("NAME", "C", 30, 0), ("CITY", "C", 25, 0), ("PAYRATE", "N", 7, 2)]


def table(fields, records, count=None, tail=b"\x1a"):
    header_len = 32 + 32 * len(fields) + 2
    record_len = 1 + sum(f[2] for f in fields)
    n = len(records) if count is None else count
    out = struct.pack("<BBBBIHH", 3, 116, 1, 15, n, header_len, record_len) + bytes(20)
    for name, kind, width, dec in fields:
        out += name.encode().ljust(11, b"\0") + kind.encode() + bytes(4)
        out += bytes([width & 0xFF, dec if kind != "C" else width >> 8]) + bytes(14)
    out += b"\r\0"
    for deleted, values in records:
        rec = b"*" if deleted else b" "
        for (name, kind, width, dec), v in zip(fields, values):
            rec += v.encode().ljust(width)[:width] if kind in "CDL" else v.encode().rjust(width)
        out += rec
    return out + tail


def main(folder):
    os.makedirs(folder, exist_ok=True)
    shifts = [
        (False, ["Worker Two", "20160112", "09:00:00", "17:30:00", "T", " 8.50"]),
        (True, ["Worker One", "20160113", "08:00:00", "12:15:00", "y", " 4.25"]),
        (False, ["Worker One", "        ", "13:00:00", "", "?", ""]),
    ]
    seeds = {
        "shifts.dbf": table(SHIFT, shifts),
        "shifts_empty.dbf": table(SHIFT, []),
        "shifts_count_wrong.dbf": table(SHIFT, shifts, count=99),
        "shifts_partial.dbf": table(SHIFT, shifts, tail=b" Worker")[:-1],
        "employees.dbf": table(EMPLOYEE, [(False, ["Worker Two", "Here", "  15.00"]),
                                          (False, ["Worker One", "There", "*******"])]),
    }
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "corpus"))
