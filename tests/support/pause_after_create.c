/* Loaded with LD_PRELOAD into a process under test: once a temporary output
 * file (".NAME.pagefilter-tmp.XXXXXX") has appeared under its name, by an
 * open that creates it or a link that names it, the process waits until a
 * byte can be read from the FIFO that PAGEFILTER_PAUSE_FIFO names. The test
 * holds it there, at the moment another run's sweep could meet the file,
 * for as long as it likes. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static void pause_at(const char* path) {
  const char* fifo = getenv("PAGEFILTER_PAUSE_FIFO");
  char byte;
  int fd;
  if (fifo == NULL || path == NULL || strstr(path, ".pagefilter-tmp.") == NULL) return;
  fd = open(fifo, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  while (read(fd, &byte, 1) < 0) {
  }
  close(fd);
}

#define PASS_MODE(flags, mode)             \
  do {                                     \
    va_list arguments;                     \
    va_start(arguments, flags);            \
    mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(arguments, int) : 0; \
    va_end(arguments);                     \
  } while (0)

int open(const char* path, int flags, ...) {
  static int (*real)(const char*, int, ...);
  int mode, fd;
  PASS_MODE(flags, mode);
  if (real == NULL) real = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open");
  fd = real(path, flags, mode);
  if (fd >= 0 && (flags & O_CREAT)) pause_at(path);
  return fd;
}

int open64(const char* path, int flags, ...) {
  static int (*real)(const char*, int, ...);
  int mode, fd;
  PASS_MODE(flags, mode);
  if (real == NULL) real = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open64");
  fd = real(path, flags, mode);
  if (fd >= 0 && (flags & O_CREAT)) pause_at(path);
  return fd;
}

int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
  static int (*real)(int, const char*, int, const char*, int);
  int result;
  if (real == NULL) real = (int (*)(int, const char*, int, const char*, int))dlsym(RTLD_NEXT, "linkat");
  result = real(from_dir, from, to_dir, to, flags);
  if (result == 0) pause_at(to);
  return result;
}
