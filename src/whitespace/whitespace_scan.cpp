// The baseline instance of the whitespace kernel, and the choice between it
// and the AVX2 instance.
#include "whitespace/whitespace_scan.h"

#include "pass/cpu_features.h"
#include "whitespace/whitespace_scan_kernel.h"

namespace pagefilter {

#ifdef PAGEFILTER_WIDE_KERNELS
extern const WhitespaceKernel kWideWhitespaceKernel;  // whitespace_scan_avx2.cpp
#endif

WhitespaceKernel whitespaceKernel(ScanPath path) {
#ifdef PAGEFILTER_WIDE_KERNELS
  if (useWideKernels(path)) return kWideWhitespaceKernel;
#else
  (void)path;
#endif
  return scanWhitespace;
}

}  // namespace pagefilter
