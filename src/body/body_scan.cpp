// The baseline instance of the body kernels, and the choice between it and
// the AVX2 instance.
#include "body/body_scan.h"

#include "body/body_scan_kernel.h"
#include "pass/cpu_features.h"

namespace pagefilter {

#ifdef PAGEFILTER_WIDE_KERNELS
extern const BodyKernels kWideBodyKernels;  // body_scan_avx2.cpp
#endif

const BodyKernels& bodyKernels(ScanPath path) {
#ifdef PAGEFILTER_WIDE_KERNELS
  if (useWideKernels(path)) return kWideBodyKernels;
#else
  (void)path;
#endif
  return kBodyKernels;
}

}  // namespace pagefilter
