"""dbfread_read.py TABLE.dbf
The dbfread rival of the engine's read: every field of every record (records marked deleted
are skipped by dbfread), with a count and a checksum printed so that nothing is left out."""

import sys

import dbfread


def main():
    table = dbfread.DBF(sys.argv[1], encoding="utf-8", load=False)
    count = 0
    check = 0
    for record in table:
        for value in record.values():
            check += len(str(value))
        count += 1
    print("%d records, checksum %d" % (count, check))


if __name__ == "__main__":
    main()
