/* The employee names of the START SHIFT and END SHIFT list, as a plain C program would read
   them: employee.dbf read in 1 MiB blocks, each active record's NAME without its trailing
   blanks, blank names left out, repeats left out through an open-addressing hash set; each name
   kept is copied into one growing buffer, in record order.

     c_employee_names TABLE

   Prints the seconds the work took (the process start left out) and the number of names. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

static uint64_t hashOf(const char* s, size_t n) {
    uint64_t h = 1469598103934665603ull; /* FNV-1a */
    for (size_t i = 0; i < n; ++i) h = (h ^ (unsigned char)s[i]) * 1099511628211ull;
    return h;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: c_employee_names TABLE\n");
        return 2;
    }
    const double start = now();
    const int fd = open(argv[1], O_RDONLY);
    if (fd < 0) {
        perror(argv[1]);
        return 1;
    }
    unsigned char h[32];
    if (pread(fd, h, 32, 0) != 32) return 1;
    const long count = h[4] | h[5] << 8 | h[6] << 16 | (long)h[7] << 24;
    const long header = h[8] | h[9] << 8, length = h[10] | h[11] << 8;
    long nameAt = -1, nameWidth = 0, offset = 1;
    for (long at = 32; at + 32 <= header; at += 32) {
        unsigned char d[32];
        if (pread(fd, d, 32, at) != 32 || d[0] == 0x0D) break;
        const long width = d[11] == 'C' ? (d[16] | d[17] << 8) : d[16];
        if (!strcmp((char*)d, "NAME")) nameAt = offset, nameWidth = width;
        offset += width;
    }
    if (nameAt < 0) return 1;

    size_t slots = 16;
    while (slots < 2 * (size_t)count) slots <<= 1;
    long* table = calloc(slots, sizeof(long)); /* 0 empty, else 1 + name number */
    size_t* starts = malloc(((size_t)count + 1) * sizeof(size_t));
    size_t* lengths = malloc(((size_t)count + 1) * sizeof(size_t));
    size_t room = 1 << 20, used = 0;
    char* text = malloc(room);
    long names = 0;

    const long per = (1 << 20) / length;
    char* block = malloc((size_t)(per * length));
    for (long first = 0; first < count; first += per) {
        const long k = first + per > count ? count - first : per;
        if (pread(fd, block, (size_t)(k * length), header + first * length) != k * length) break;
        for (long i = 0; i < k; ++i) {
            const char* r = block + i * length;
            if (r[0] == '*') continue;
            const char* name = r + nameAt;
            size_t n = (size_t)nameWidth;
            while (n > 0 && name[n - 1] == ' ') --n;
            if (n == 0) continue;
            size_t slot = hashOf(name, n) & (slots - 1);
            int seen = 0;
            while (table[slot] != 0) {
                const long j = table[slot] - 1;
                if (lengths[j] == n && memcmp(text + starts[j], name, n) == 0) {
                    seen = 1;
                    break;
                }
                slot = (slot + 1) & (slots - 1);
            }
            if (seen) continue;
            if (used + n > room) {
                room *= 2;
                text = realloc(text, room);
            }
            memcpy(text + used, name, n);
            starts[names] = used;
            lengths[names] = n;
            used += n;
            table[slot] = ++names;
        }
    }
    close(fd);
    printf("%.6f %ld names\n", now() - start, names);
    return 0;
}
