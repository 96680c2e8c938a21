/* c_qsort IN.dbf OUT.dbf
 * The C qsort rival of the table sort: reads the whole table, copies each record's key (the
 * stored bytes of NAME, then SHIFTDATE, compared with memcmp as the table sort compares them)
 * with the record's index into one array, sorts it with qsort(3), and writes a table of the
 * records in that order, deletion marks cleared, with the end-of-file byte. Ties may come out
 * in any order: this rival only sets the pace. Built by bench/compare with cc -O2. */

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static size_t nameAt, nameWidth, dateAt, dateWidth;

static size_t keyWidth;

static int compare(const void *a, const void *b) { return memcmp(a, b, keyWidth); }

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: c_qsort IN.dbf OUT.dbf\n");
        return 2;
    }
    FILE *in = fopen(argv[1], "rb");
    if (in == NULL) return 1;
    fseek(in, 0, SEEK_END);
    const long size = ftell(in);
    fseek(in, 0, SEEK_SET);
    unsigned char *bytes = malloc((size_t)size);
    if (bytes == NULL || fread(bytes, 1, (size_t)size, in) != (size_t)size) return 1;
    fclose(in);
    const size_t headerLength = bytes[8] | bytes[9] << 8;
    const size_t recordLength = bytes[10] | bytes[11] << 8;
    size_t at = 1;
    for (size_t d = 32; d + 32 <= headerLength && bytes[d] != 0x0D; d += 32) {
        const size_t w = bytes[d + 16] + (bytes[d + 11] == 'C' ? bytes[d + 17] * 256u : 0);
        if (strcmp((const char *)bytes + d, "NAME") == 0) nameAt = at, nameWidth = w;
        if (strcmp((const char *)bytes + d, "SHIFTDATE") == 0) dateAt = at, dateWidth = w;
        at += w;
    }
    const size_t count = ((size_t)size - headerLength) / recordLength;
    /* Each element: the key bytes, then the record's index. */
    keyWidth = nameWidth + dateWidth;
    const size_t element = (keyWidth + sizeof(uint32_t) + 3) / 4 * 4;
    unsigned char *keys = malloc(count * element);
    for (size_t r = 0; r < count; ++r) {
        const unsigned char *rec = bytes + headerLength + r * recordLength;
        unsigned char *e = keys + r * element;
        memcpy(e, rec + nameAt, nameWidth);
        memcpy(e + nameWidth, rec + dateAt, dateWidth);
        const uint32_t index = (uint32_t)r;
        memcpy(e + element - sizeof index, &index, sizeof index);
    }
    qsort(keys, count, element, compare);
    FILE *out = fopen(argv[2], "wb");
    if (out == NULL) return 1;
    bytes[4] = count & 0xFF, bytes[5] = count >> 8 & 0xFF, bytes[6] = count >> 16 & 0xFF,
    bytes[7] = count >> 24 & 0xFF;
    fwrite(bytes, 1, headerLength, out);
    for (size_t r = 0; r < count; ++r) {
        uint32_t index;
        memcpy(&index, keys + r * element + element - sizeof index, sizeof index);
        unsigned char *rec = bytes + headerLength + (size_t)index * recordLength;
        rec[0] = ' ';
        fwrite(rec, 1, recordLength, out);
    }
    fputc(0x1A, out);
    fclose(out);
    printf("%zu records\n", count);
    return 0;
}
