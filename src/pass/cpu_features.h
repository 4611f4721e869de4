// Which scanning kernels this processor can run.
#pragma once

#include "pass/block_transform.h"

namespace pagefilter {

// True when the scanning kernels were also built with AVX2 and this
// processor has what they need (AVX2, BMI1, POPCNT).
[[nodiscard]] bool wideKernelsAvailable();

// Whether a transformer made for `path` uses the AVX2 kernels.
[[nodiscard]] inline bool useWideKernels(ScanPath path) {
  return path == ScanPath::Fast && wideKernelsAvailable();
}

}  // namespace pagefilter
