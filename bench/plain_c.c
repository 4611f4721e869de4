/* The library's one call against memcpy, as a plain C program built against
 * the installed library sees them: modes 2 and 6 on a page read into memory,
 * pagefilter_filter_page into a reused buffer and a memcpy of the page into
 * the same buffer, taken in turn, processor time, the median of the ratios.
 *
 *   plain_c PAGE [ROUNDS]
 */
#define _POSIX_C_SOURCE 200809L
#include <pagefilter/pagefilter.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

static int byValue(const void* a, const void* b) {
  const double x = *(const double*)a, y = *(const double*)b;
  return (x > y) - (x < y);
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: plain_c PAGE [ROUNDS]\n");
    return 2;
  }
  const int rounds = argc > 2 ? atoi(argv[2]) : 7;
  FILE* file = fopen(argv[1], "rb");
  if (file == NULL || fseek(file, 0, SEEK_END) != 0) return perror(argv[1]), 1;
  const long size = ftell(file);
  rewind(file);
  unsigned char* page = malloc((size_t)size);
  unsigned char* buffer = malloc((size_t)size);
  double* ratios = malloc(sizeof(double) * (size_t)(rounds > 0 ? rounds : 1));
  if (page == NULL || buffer == NULL || ratios == NULL || fread(page, 1, (size_t)size, file) != (size_t)size) {
    return perror(argv[1]), 1;
  }
  fclose(file);
  memset(buffer, 0, (size_t)size); /* every page of the buffer touched before the first timing */
  double filterTime = 0, copyTime = 0;
  for (int round = 0; round < rounds; ++round) {
    size_t written = 0;
    double start = now();
    if (pagefilter_filter_page(2, 6, page, (size_t)size, buffer, (size_t)size, &written) != PAGEFILTER_OK) return 1;
    const double filtered = now() - start;
    start = now();
    memcpy(buffer, page, (size_t)size);
    const double copied = now() - start;
    if (buffer[0] != page[0]) return 1; /* the copy is used */
    ratios[round] = filtered / copied;
    filterTime += filtered;
    copyTime += copied;
  }
  qsort(ratios, (size_t)rounds, sizeof(double), byValue);
  printf("%s: pagefilter_filter_page %.2f GB/s, memcpy %.2f GB/s, median ratio %.2f x memcpy\n", argv[1],
         (double)size * rounds / filterTime / 1e9, (double)size * rounds / copyTime / 1e9, ratios[rounds / 2]);
  free(ratios);
  free(buffer);
  free(page);
  return 0;
}
