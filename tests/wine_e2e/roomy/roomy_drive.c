// Preloaded into Wine: one file system (the device number in NQ_ROOMY_DEV) reports 64 MB more
// free space than it has, so that a free-space check passes on a nearly full drive and the
// writes that follow run out of room part-way, as when another program fills the drive between
// the check and the copy.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>

#define EXTRA_BYTES (64ull << 20)

static int roomy(dev_t dev) {
  const char* s = getenv("NQ_ROOMY_DEV");
  return s != NULL && (dev_t)strtoull(s, NULL, 10) == dev;
}

#define GROW(st, unit)                                        \
  do {                                                        \
    if ((unit) > 0) {                                         \
      (st)->f_bavail += EXTRA_BYTES / (unit);                 \
      (st)->f_bfree += EXTRA_BYTES / (unit);                  \
      (st)->f_blocks += EXTRA_BYTES / (unit);                 \
    }                                                         \
  } while (0)

#define BY_FD(name, type, unit)                                         \
  int name(int fd, type* st) {                                          \
    static int (*real)(int, type*);                                     \
    if (!real) real = (int (*)(int, type*))dlsym(RTLD_NEXT, #name);     \
    const int r = real(fd, st);                                         \
    struct stat file;                                                   \
    if (r == 0 && fstat(fd, &file) == 0 && roomy(file.st_dev)) GROW(st, unit); \
    return r;                                                           \
  }

#define BY_PATH(name, type, unit)                                       \
  int name(const char* path, type* st) {                                \
    static int (*real)(const char*, type*);                             \
    if (!real) real = (int (*)(const char*, type*))dlsym(RTLD_NEXT, #name); \
    const int r = real(path, st);                                       \
    struct stat file;                                                   \
    if (r == 0 && stat(path, &file) == 0 && roomy(file.st_dev)) GROW(st, unit); \
    return r;                                                           \
  }

BY_FD(fstatvfs, struct statvfs, st->f_frsize)
BY_FD(fstatvfs64, struct statvfs64, st->f_frsize)
BY_FD(fstatfs, struct statfs, st->f_bsize)
BY_FD(fstatfs64, struct statfs64, st->f_bsize)
BY_PATH(statvfs, struct statvfs, st->f_frsize)
BY_PATH(statvfs64, struct statvfs64, st->f_frsize)
BY_PATH(statfs, struct statfs, st->f_bsize)
BY_PATH(statfs64, struct statfs64, st->f_bsize)
