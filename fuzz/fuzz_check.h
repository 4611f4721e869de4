// The fuzz targets' check: a failed one ends the run so that the fuzzer
// keeps the input, and says which check it was.
#pragma once

#include <cstdio>
#include <cstdlib>

#define PAGEFILTER_FUZZ_CHECK(condition)                                                  \
  do {                                                                                    \
    if (!(condition)) {                                                                   \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                       \
    }                                                                                     \
  } while (false)
