/* Filters standard input to standard output in modes 2 and 6, 64 KB at a time. */
#include <pagefilter/pagefilter.h>
#include <stdio.h>

/* The sink for pagefilter_write and pagefilter_finish: the context pointer is the output FILE, and
   it returns 0 only when fwrite takes every byte. */
static int out(void* file, const unsigned char* data, size_t size) {
  return fwrite(data, 1, size, file) == size ? 0 : 1;
}

int main(void) {
  static unsigned char chunk[65536];
  pagefilter_filter* filter = NULL;
  size_t n;
  int status = pagefilter_create(2, 6, &filter);
  /* Reads end at end of input, on a read error, or once a write fails. */
  while (status == PAGEFILTER_OK && (n = fread(chunk, 1, sizeof chunk, stdin)) > 0)
    status = pagefilter_write(filter, chunk, n, out, stdout);
  /* Called only if every write succeeded. */
  if (status == PAGEFILTER_OK) status = pagefilter_finish(filter, out, stdout);
  pagefilter_destroy(filter);
  if (status != PAGEFILTER_OK) fprintf(stderr, "pagefilter: %s\n", pagefilter_error_string(status));
  /* Exits 1 if filtering, reading standard input or flushing standard output failed. */
  return status == PAGEFILTER_OK && !ferror(stdin) && fflush(stdout) == 0 ? 0 : 1;
}
