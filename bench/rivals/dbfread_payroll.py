"""dbfread_payroll.py FOLDER OUTFILE
The script a user might write instead of the payroll list: the names and pay rates of
employee.dbf, the HOURS of shiftrecord.dbf summed per NAME for those names, and one line per
employee with the total hours and the gross pay written to OUTFILE. Exact decimals, as the
payroll list keeps them; dbfread leaves out the records marked deleted."""

import collections
import decimal
import os
import sys

import dbfread


def main():
    folder, out = sys.argv[1], sys.argv[2]
    employees = dbfread.DBF(os.path.join(folder, "employee.dbf"), encoding="utf-8", load=False)
    shifts = dbfread.DBF(os.path.join(folder, "shiftrecord.dbf"), encoding="utf-8", load=False)
    staff = [(e["NAME"], decimal.Decimal(str(e["PAYRATE"]))) for e in employees]
    wanted = {name for name, _ in staff}
    totals = collections.defaultdict(decimal.Decimal)
    for shift in shifts:
        if shift["NAME"] in wanted:
            totals[shift["NAME"]] += decimal.Decimal(str(shift["HOURS"]))
    with open(out, "w", encoding="utf-8", newline="") as f:
        for name, rate in staff:
            hours = totals[name]
            f.write("\r\n%s  Total Hours Worked: %s      Gross Pay =$%s" % (name, hours,
                                                                             hours * rate))


if __name__ == "__main__":
    main()
