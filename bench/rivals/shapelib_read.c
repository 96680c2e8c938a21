/* shapelib_read TABLE.dbf
 * The shapelib rival of the engine's read: opens the table and reads every field of every
 * record through the DBFRead*Attribute calls, then prints the record count and a checksum so
 * that no read can be left out. Built by bench/compare with cc -O2 ... -lshp. */

#include <shapefil.h>
#include <stdio.h>
#include <string.h>

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: shapelib_read TABLE.dbf\n");
        return 2;
    }
    DBFHandle dbf = DBFOpen(argv[1], "rb");
    if (dbf == NULL) {
        fprintf(stderr, "shapelib_read: cannot open %s\n", argv[1]);
        return 1;
    }
    const int records = DBFGetRecordCount(dbf);
    const int fields = DBFGetFieldCount(dbf);
    char types[256];
    for (int f = 0; f < fields && f < 256; ++f) {
        char name[12];
        int width = 0, decimals = 0;
        types[f] = (char)DBFGetFieldInfo(dbf, f, name, &width, &decimals);
    }
    unsigned long long sum = 0;
    double total = 0;
    for (int r = 0; r < records; ++r) {
        sum += (unsigned long long)DBFIsRecordDeleted(dbf, r);
        for (int f = 0; f < fields; ++f) {
            switch (types[f]) {
                case FTDouble:
                case FTInteger:
                    total += DBFReadDoubleAttribute(dbf, r, f);
                    break;
                case FTLogical: {
                    const char *l = DBFReadLogicalAttribute(dbf, r, f);
                    sum += l != NULL && (l[0] == 'T' || l[0] == 't' || l[0] == 'Y' || l[0] == 'y');
                    break;
                }
                default: { /* character and date fields read as text */
                    const char *s = DBFReadStringAttribute(dbf, r, f);
                    sum += s != NULL ? strlen(s) : 0;
                    break;
                }
            }
        }
    }
    DBFClose(dbf);
    printf("%d records, checksum %llu %.2f\n", records, sum, total);
    return 0;
}
