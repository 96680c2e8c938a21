/* The clear of a pay period as a plain C program would do it: one read of the shift table in
   1 MiB blocks, the records marked deleted and the closed shifts (DONE true) written to a copy
   in archive/, the others to a new table; both synced, the copy named, then the new table
   renamed over the old one and the folder synced.

     c_clear TABLE        (the table's folder must hold archive/)

   Prints the seconds the work took and the records copied and kept. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <libgen.h>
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

static void put32(unsigned char* p, long v) {
    for (int i = 0; i < 4; ++i) p[i] = (unsigned char)(v >> (8 * i));
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: c_clear TABLE\n");
        return 2;
    }
    const double t0 = now();
    const int fd = open(argv[1], O_RDONLY);
    unsigned char h[32];
    if (fd < 0 || pread(fd, h, 32, 0) != 32) {
        perror(argv[1]);
        return 1;
    }
    const long count = h[4] | h[5] << 8 | h[6] << 16 | (long)h[7] << 24;
    const long header = h[8] | h[9] << 8, length = h[10] | h[11] << 8;
    unsigned char* head = malloc((size_t)header);
    pread(fd, head, (size_t)header, 0);
    int done = 0, offset = 1;
    for (long at = 32; at + 32 <= header && head[at] != 0x0D; at += 32) {
        if (!strcmp((char*)head + at, "DONE")) done = offset;
        offset += head[at + 16];
    }
    char dir[4096], tmp[4200], part[4200], copy[4200];
    snprintf(dir, sizeof dir, "%s", argv[1]);
    const char* folder = dirname(dir);
    snprintf(tmp, sizeof tmp, "%s.tmp", argv[1]);
    snprintf(part, sizeof part, "%s/archive/c_clear.part", folder);
    snprintf(copy, sizeof copy, "%s/archive/c_clear.dbf", folder);
    const int keep = open(tmp, O_RDWR | O_CREAT | O_TRUNC, 0644);
    const int arch = open(part, O_RDWR | O_CREAT | O_TRUNC, 0644);
    if (keep < 0 || arch < 0) {
        perror("create");
        return 1;
    }
    pwrite(keep, head, (size_t)header, 0);
    pwrite(arch, head, (size_t)header, 0);
    const long per = (1 << 20) / length;
    char* block = malloc((size_t)(per * length));
    char* kept = malloc((size_t)(per * length));
    char* gone = malloc((size_t)(per * length));
    long keptAt = header, goneAt = header, keptN = 0, goneN = 0;
    for (long first = 0; first < count; first += per) {
        const long k = first + per > count ? count - first : per;
        if (pread(fd, block, (size_t)(k * length), header + first * length) != k * length) break;
        size_t nk = 0, ng = 0;
        for (long i = 0; i < k; ++i) {
            const char* r = block + i * length;
            const char d = r[done];
            if (r[0] == '*' || d == 'T' || d == 't' || d == 'Y' || d == 'y') {
                memcpy(gone + ng, r, (size_t)length), ng += (size_t)length, ++goneN;
            } else {
                memcpy(kept + nk, r, (size_t)length), nk += (size_t)length, ++keptN;
            }
        }
        pwrite(keep, kept, nk, keptAt), keptAt += (long)nk;
        pwrite(arch, gone, ng, goneAt), goneAt += (long)ng;
    }
    const char eof = 0x1A;
    pwrite(keep, &eof, 1, keptAt);
    pwrite(arch, &eof, 1, goneAt);
    put32(head + 4, goneN);
    pwrite(arch, head, 32, 0);
    put32(head + 4, keptN);
    pwrite(keep, head, 32, 0);
    fsync(arch);
    rename(part, copy);
    char archive[4200];
    snprintf(archive, sizeof archive, "%s/archive", folder);
    const int ad = open(archive, O_RDONLY | O_DIRECTORY);
    fsync(ad);
    fsync(keep);
    rename(tmp, argv[1]);
    const int dd = open(folder, O_RDONLY | O_DIRECTORY);
    fsync(dd);
    printf("%.6f %ld %ld\n", now() - t0, goneN, keptN);
    return 0;
}
