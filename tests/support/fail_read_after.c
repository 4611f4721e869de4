/* Loaded with LD_PRELOAD into a process under test: reads of standard input
 * hand over the first PAGEFILTER_FAIL_READ_AFTER bytes (a read that would
 * pass that count is cut short at it) and then fail with EIO, as a disk or a
 * terminal that goes away does half-way through a page. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <unistd.h>

static unsigned long long handed_over;

ssize_t read(int fd, void* buffer, size_t count) {
  static ssize_t (*real)(int, void*, size_t);
  const char* limit_text = getenv("PAGEFILTER_FAIL_READ_AFTER");
  unsigned long long limit;
  ssize_t n;
  if (real == NULL) real = (ssize_t(*)(int, void*, size_t))dlsym(RTLD_NEXT, "read");
  if (fd != 0 || limit_text == NULL) return real(fd, buffer, count);
  limit = strtoull(limit_text, NULL, 10);
  /* Standard input is read by one thread at a time: no lock needed. */
  if (handed_over >= limit) {
    errno = EIO;
    return -1;
  }
  if (count > limit - handed_over) count = (size_t)(limit - handed_over);
  n = real(fd, buffer, count);
  if (n > 0) handed_over += (unsigned long long)n;
  return n;
}
