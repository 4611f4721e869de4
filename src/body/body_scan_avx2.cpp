// The body kernels compiled with AVX2; chosen at run time.
#include "body/body_scan_kernel.h"

namespace pagefilter {

extern const BodyKernels kWideBodyKernels;
const BodyKernels kWideBodyKernels = kBodyKernels;

}  // namespace pagefilter
