#include "pass/cpu_features.h"

namespace pagefilter {

bool wideKernelsAvailable() {
#if defined(PAGEFILTER_WIDE_KERNELS) && (defined(__GNUC__) || defined(__clang__))
  static const bool available = __builtin_cpu_supports("avx2");
  return available;
#else
  return false;
#endif
}

}  // namespace pagefilter
