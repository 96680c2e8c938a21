/* c_stream_read TABLE.dbf
 * The plain C rival of the engine's read: streams the table in 1 MiB blocks with read(2) and
 * decodes every field of every record the way a careful hand-written loop would: character
 * fields as their length without trailing blanks, dates as year, month and day, numbers as
 * scaled integers, logicals as true or false. Prints the record count and a checksum so that
 * no decoding can be left out. Built by bench/compare with cc -O2. */

#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum { kBlock = 1 << 20 };

static int64_t number(const unsigned char *p, int w) {
    int64_t v = 0;
    int neg = 0;
    for (int k = 0; k < w; ++k) {
        const unsigned char c = p[k];
        if (c >= '0' && c <= '9')
            v = v * 10 + (c - '0');
        else if (c == '-')
            neg = 1;
    }
    return neg ? -v : v;
}

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: c_stream_read TABLE.dbf\n");
        return 2;
    }
    const int fd = open(argv[1], O_RDONLY);
    unsigned char head[32];
    if (fd < 0 || read(fd, head, 32) != 32) {
        fprintf(stderr, "c_stream_read: cannot read %s\n", argv[1]);
        return 1;
    }
    const uint32_t count = head[4] | head[5] << 8 | head[6] << 16 | (uint32_t)head[7] << 24;
    const unsigned headerLength = head[8] | head[9] << 8;
    const unsigned recordLength = head[10] | head[11] << 8;
    unsigned char *desc = malloc(headerLength);
    if (desc == NULL || read(fd, desc, headerLength - 32) != (ssize_t)(headerLength - 32)) return 1;
    char types[256];
    int widths[256], fields = 0;
    for (unsigned at = 0; at + 32 <= headerLength - 32 && desc[at] != 0x0D && fields < 256;
         at += 32) {
        types[fields] = (char)desc[at + 11];
        widths[fields] = desc[at + 16] + (desc[at + 11] == 'C' ? desc[at + 17] * 256 : 0);
        ++fields;
    }
    const size_t perBlock = kBlock / recordLength;
    unsigned char *block = malloc(perBlock * recordLength);
    uint64_t sum = 0, done = 0;
    while (done < count) {
        size_t want = (count - done < perBlock ? count - done : perBlock) * recordLength, have = 0;
        while (have < want) {
            const ssize_t got = read(fd, block + have, want - have);
            if (got <= 0) break;
            have += (size_t)got;
        }
        const size_t records = have / recordLength;
        if (records == 0) break;
        for (size_t r = 0; r < records; ++r) {
            const unsigned char *p = block + r * recordLength;
            sum += p[0] == '*';
            ++p;
            for (int f = 0; f < fields; ++f) {
                const int w = widths[f];
                switch (types[f]) {
                    case 'C': {
                        int n = w;
                        while (n > 0 && p[n - 1] == ' ') --n;
                        sum += (uint64_t)n + p[0];
                        break;
                    }
                    case 'D':
                        if (w == 8 && p[0] != ' ') {
                            sum += (uint64_t)number(p, 4) * 10000 + number(p + 4, 2) * 100 +
                                   number(p + 6, 2);
                        }
                        break;
                    case 'N':
                    case 'F':
                        sum += (uint64_t)number(p, w);
                        break;
                    case 'L':
                        sum += p[0] == 'T' || p[0] == 't' || p[0] == 'Y' || p[0] == 'y';
                        break;
                    default:
                        sum += p[0];
                }
                p += w;
            }
        }
        done += records;
    }
    close(fd);
    printf("%llu records, checksum %llu\n", (unsigned long long)done, (unsigned long long)sum);
    return 0;
}
