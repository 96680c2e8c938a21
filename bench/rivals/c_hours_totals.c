/* The hours report's totals as a plain C program would add them up: every table read in
   1 MiB blocks, and for each record not marked deleted, closed (DONE true) and dated within
   FROM..TO (compared as the stored YYYYMMDD bytes), its HOURS added in hundredths to its
   NAME's total, the name looked up as stored bytes in an open-addressing table. No shift is
   looked for in two tables and no rename is followed.

     c_hours_totals FROM TO TABLE...      FROM and TO as YYYYMMDD

   Prints each name's shifts and hours, then the totals. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

struct layout {
    long header, length, count;
    int name, nameWidth, date, done, hours, hoursWidth;
};

static int layoutOf(int fd, struct layout* l) {
    unsigned char h[32];
    if (pread(fd, h, 32, 0) != 32) return -1;
    l->count = h[4] | h[5] << 8 | h[6] << 16 | (long)h[7] << 24;
    l->header = h[8] | h[9] << 8;
    l->length = h[10] | h[11] << 8;
    int offset = 1;
    for (long at = 32; at + 32 <= l->header; at += 32) {
        unsigned char d[32];
        if (pread(fd, d, 32, at) != 32 || d[0] == 0x0D) break;
        const int width = d[16];
        if (!strcmp((char*)d, "NAME")) l->name = offset, l->nameWidth = width;
        if (!strcmp((char*)d, "SHIFTDATE")) l->date = offset;
        if (!strcmp((char*)d, "DONE")) l->done = offset;
        if (!strcmp((char*)d, "HOURS")) l->hours = offset, l->hoursWidth = width;
        offset += width;
    }
    return l->nameWidth > 0 && l->hoursWidth > 0 ? 0 : -1;
}

struct total {
    char name[256];
    int width;
    long shifts, hundredths;
};

static struct total* totals;
static long* slots; /* index into totals + 1; 0 free */
static long used, size = 1 << 12;

static unsigned long hashOf(const char* p, int n) {
    unsigned long h = 14695981039346656037ul;
    for (int i = 0; i < n; ++i) h = (h ^ (unsigned char)p[i]) * 1099511628211ul;
    return h;
}

static struct total* totalOf(const char* name, int width) {
    for (unsigned long s = hashOf(name, width) & (size - 1);; s = (s + 1) & (size - 1)) {
        if (slots[s] == 0) {
            if (used * 2 >= size) break;
            struct total* t = &totals[used];
            memcpy(t->name, name, width);
            t->width = width;
            slots[s] = ++used;
            return t;
        }
        struct total* t = &totals[slots[s] - 1];
        if (t->width == width && memcmp(t->name, name, width) == 0) return t;
    }
    fprintf(stderr, "c_hours_totals: more names than %ld\n", size / 2);
    exit(1);
}

/* "  8.50" as 850; blanks as 0. */
static long hundredthsOf(const char* p, int width) {
    long whole = 0, frac = 0;
    int i = 0, decimals = 0, negative = 0;
    while (i < width && p[i] == ' ') ++i;
    if (i < width && p[i] == '-') negative = 1, ++i;
    for (; i < width && p[i] >= '0' && p[i] <= '9'; ++i) whole = whole * 10 + (p[i] - '0');
    if (i < width && p[i] == '.')
        for (++i; i < width && p[i] >= '0' && p[i] <= '9' && decimals < 2; ++i, ++decimals)
            frac = frac * 10 + (p[i] - '0');
    for (; decimals < 2; ++decimals) frac *= 10;
    return negative ? -(whole * 100 + frac) : whole * 100 + frac;
}

int main(int argc, char** argv) {
    if (argc < 4 || strlen(argv[1]) != 8 || strlen(argv[2]) != 8) {
        fprintf(stderr, "usage: c_hours_totals FROM TO TABLE...   (FROM, TO as YYYYMMDD)\n");
        return 2;
    }
    const char* from = argv[1];
    const char* to = argv[2];
    totals = calloc((size_t)size / 2, sizeof *totals);
    slots = calloc((size_t)size, sizeof *slots);
    for (int a = 3; a < argc; ++a) {
        const int fd = open(argv[a], O_RDONLY);
        struct layout l = {0};
        if (fd < 0 || layoutOf(fd, &l) != 0) {
            perror(argv[a]);
            return 1;
        }
        const long per = (1 << 20) / l.length;
        char* block = malloc((size_t)(per * l.length));
        for (long first = 0; first < l.count; first += per) {
            const long k = first + per > l.count ? l.count - first : per;
            if (pread(fd, block, (size_t)(k * l.length), l.header + first * l.length) !=
                k * l.length) {
                fprintf(stderr, "%s: short read\n", argv[a]);
                return 1;
            }
            for (long i = 0; i < k; ++i) {
                const char* r = block + i * l.length;
                const char done = r[l.done];
                if (r[0] == '*' || !(done == 'T' || done == 't' || done == 'Y' || done == 'y'))
                    continue;
                if (memcmp(r + l.date, from, 8) < 0 || memcmp(r + l.date, to, 8) > 0) continue;
                int width = l.nameWidth;
                while (width > 0 && r[l.name + width - 1] == ' ') --width;
                struct total* t = totalOf(r + l.name, width);
                ++t->shifts;
                t->hundredths += hundredthsOf(r + l.hours, l.hoursWidth);
            }
        }
        free(block);
        close(fd);
    }
    long shifts = 0, hundredths = 0;
    for (long n = 0; n < used; ++n) {
        printf("%.*s,%ld,%ld.%02ld\n", totals[n].width, totals[n].name, totals[n].shifts,
               totals[n].hundredths / 100, labs(totals[n].hundredths % 100));
        shifts += totals[n].shifts;
        hundredths += totals[n].hundredths;
    }
    printf("Total,%ld,%ld.%02ld\n", shifts, hundredths / 100, labs(hundredths % 100));
    return 0;
}
