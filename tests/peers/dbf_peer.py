#!/usr/bin/python3
"""Independent readers and writers of dBase III tables, used by the table tests.

dump LIBRARY FILE   print one JSON line per record: {"deleted": bool, "FIELD": text, ...}
                    read with LIBRARY ("dbfread" or "dbf"); values are normalised to text:
                    character fields without trailing blanks, numbers with the field's
                    decimals, dates as YYYYMMDD ("" when empty), logicals as "T"/"F".
write FILE JSON     create FILE in dBase III form with python3-dbf from a JSON description
                    {"fields": "NAME C(30); ...", "records": [[values...], ...],
                     "deleted": [record indexes to mark deleted]}
"""
import datetime
import decimal
import json
import sys


def text_of(value, kind, decimals):
    if value is None:
        return "" if kind in "CD" else ("F" if kind == "L" else format(0, f".{decimals}f"))
    if kind == "C":
        return str(value).rstrip(" ")
    if kind == "N":
        return format(decimal.Decimal(str(value)), f".{decimals}f")
    if kind == "D":
        return value.strftime("%Y%m%d") if value else ""
    if kind == "L":
        return "T" if value else "F"
    raise SystemExit(f"unexpected field type {kind}")


def dump_dbfread(path):
    import dbfread
    table = dbfread.DBF(path, encoding="utf-8", load=True)
    kinds = {f.name: (f.type, f.decimal_count) for f in table.fields}
    # dbfread keeps live and deleted records apart; read the flags to restore file order.
    with open(path, "rb") as raw:
        raw.seek(table.header.headerlen)
        flags = []
        for _ in range(len(table.records) + len(table.deleted)):
            flags.append(raw.read(table.header.recordlen)[:1] == b"*")
    live, dead = iter(table.records), iter(table.deleted)
    for deleted in flags:
        rec = next(dead) if deleted else next(live)
        row = {"deleted": deleted}
        for name, value in rec.items():
            kind, decimals = kinds[name]
            row[name] = text_of(value, kind, decimals)
        print(json.dumps(row, ensure_ascii=False))


def dump_dbf(path):
    import dbf
    table = dbf.Table(path, codepage="utf8")
    table.open(dbf.READ_ONLY)
    try:
        names = table.field_names
        infos = [table.field_info(n) for n in names]
        for rec in table:
            row = {"deleted": bool(dbf.is_deleted(rec))}
            for name, info in zip(names, infos):
                kind = chr(info.field_type) if isinstance(info.field_type, int) else str(info.field_type)
                row[name.upper()] = text_of(rec[name], kind[0], info.decimal)
            print(json.dumps(row, ensure_ascii=False))
    finally:
        table.close()


def write_dbf(path, plan):
    import dbf
    table = dbf.Table(path, plan["fields"], dbf_type="db3", codepage="utf8")
    table.open(dbf.READ_WRITE)
    try:
        for values in plan["records"]:
            converted = []
            for v in values:
                if isinstance(v, dict) and "date" in v:
                    converted.append(datetime.date.fromisoformat(v["date"]) if v["date"] else None)
                else:
                    converted.append(v)
            table.append(tuple(converted))
        for index in plan.get("deleted", []):
            dbf.delete(table[index])
    finally:
        table.close()


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "dump":
        {"dbfread": dump_dbfread, "dbf": dump_dbf}[sys.argv[2]](sys.argv[3])
    elif len(sys.argv) == 4 and sys.argv[1] == "write":
        write_dbf(sys.argv[2], json.loads(sys.argv[3]))
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main()
