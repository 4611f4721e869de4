#include "pass/cpu_features.h"

namespace pagefilter {

bool wideKernelsAvailable() {
#if defined(PAGEFILTER_WIDE_KERNELS) && (defined(__GNUC__) || defined(__clang__))
  // The kernels are compiled with AVX2, BMI1 (tzcnt) and POPCNT.
  static const bool available = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                                __builtin_cpu_supports("popcnt");
  return available;
#else
  return false;
#endif
}

}  // namespace pagefilter
