/* The shift table scans of START SHIFT, Add Shift and the rename, as a plain C program would
   do them: each table read in 1 MiB blocks, NAME compared as stored bytes, the matching
   records' date and times decoded.

     c_name_scan open NAME TABLE             first open shift of NAME (START SHIFT's check)
     c_name_scan match NAME TABLE...         every shift of NAME in the tables (the overlap)
     c_name_scan move OLD NEW TABLE          every shift of OLD renamed NEW in place, synced

   Prints the seconds the work took (the process start left out) and what it found. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

struct layout {
    long header, length, count;
    int name, nameWidth, date, start, end, endWidth, done;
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
        if (!strcmp((char*)d, "START")) l->start = offset;
        if (!strcmp((char*)d, "END")) l->end = offset, l->endWidth = width;
        if (!strcmp((char*)d, "DONE")) l->done = offset;
        offset += width;
    }
    return 0;
}

static int nameIs(const char* field, int width, const char* name, size_t n) {
    if (n > (size_t)width || memcmp(field, name, n) != 0) return 0;
    for (int i = (int)n; i < width; ++i)
        if (field[i] != ' ') return 0;
    return 1;
}

static long sink;

/* The date and times of a matching record, as a reader of the shift would decode them. */
static void decode(const char* r, const struct layout* l) {
    long v = 0;
    for (int i = 0; i < 8; ++i) v = v * 10 + (r[l->date + i] - '0');
    for (int i = 0; i < 8; i += 3) v += (r[l->start + i] - '0') * 10 + (r[l->end + i] - '0');
    sink += v;
}

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

/* Calls back for each record of NAME; stops when it returns 0. Returns the matches. */
static long scan(int fd, const struct layout* l, const char* name,
                 int (*each)(const char*, long, const struct layout*)) {
    const long per = (1 << 20) / l->length;
    char* block = malloc((size_t)(per * l->length));
    const size_t n = strlen(name);
    long found = 0;
    for (long first = 0; first < l->count; first += per) {
        const long k = first + per > l->count ? l->count - first : per;
        if (pread(fd, block, (size_t)(k * l->length), l->header + first * l->length) !=
            k * l->length)
            break;
        for (long i = 0; i < k; ++i) {
            const char* r = block + i * l->length;
            if (r[l->name] != name[0] || !nameIs(r + l->name, l->nameWidth, name, n)) continue;
            ++found;
            if (!each(r, first + i, l)) {
                free(block);
                return found;
            }
        }
    }
    free(block);
    return found;
}

static int openShift(const char* r, long n, const struct layout* l) {
    (void)n;
    if (r[0] == '*' || r[l->done] == 'T' || r[l->done] == 't' || r[l->done] == 'Y' ||
        r[l->done] == 'y')
        return 1;
    for (int i = 0; i < l->endWidth; ++i)
        if (r[l->end + i] != ' ') return 1;
    decode(r, l);
    return 0;
}

static int anyShift(const char* r, long n, const struct layout* l) {
    (void)n;
    if (r[0] != '*') decode(r, l);
    return 1;
}

static long* moved;
static long movedCount;
static int collect(const char* r, long n, const struct layout* l) {
    (void)r;
    (void)l;
    moved = realloc(moved, (size_t)(movedCount + 1) * sizeof *moved);
    moved[movedCount++] = n;
    return 1;
}

int main(int argc, char** argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: c_name_scan open|match|move ...\n");
        return 2;
    }
    const int move = !strcmp(argv[1], "move");
    const int first = move ? 4 : 3;
    double took = 0;
    long found = 0;
    for (int a = first; a < argc; ++a) {
        const int fd = open(argv[a], move ? O_RDWR : O_RDONLY);
        struct layout l = {0};
        if (fd < 0 || layoutOf(fd, &l) != 0) {
            perror(argv[a]);
            return 1;
        }
        const double t0 = now();
        if (!strcmp(argv[1], "open")) {
            found += scan(fd, &l, argv[2], openShift);
        } else if (!strcmp(argv[1], "match")) {
            found += scan(fd, &l, argv[2], anyShift);
        } else {
            found += scan(fd, &l, argv[2], collect);
            char* field = malloc((size_t)l.nameWidth);
            memset(field, ' ', (size_t)l.nameWidth);
            memcpy(field, argv[3], strlen(argv[3]));
            for (long i = 0; i < movedCount; ++i)
                pwrite(fd, field, (size_t)l.nameWidth, l.header + moved[i] * l.length + l.name);
            fdatasync(fd);
            free(field);
        }
        took += now() - t0;
        close(fd);
    }
    printf("%.6f %ld %ld\n", took, found, sink & 1);
    return 0;
}
