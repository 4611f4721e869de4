#include "simd/implementation.h"

#include "simd/targets.h"

namespace pagefilter::detail {
namespace {

// The compilers' checks of AVX2 and AVX-512 include the operating system's
// support for the wide registers (and for the mask registers).
#if defined(PAGEFILTER_KERNELS_AVX2)
// The AVX2 kernels are compiled for AVX2, BMI1 (tzcnt) and POPCNT.
bool hasAvx2() {
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("popcnt");
}
#endif

#if defined(PAGEFILTER_KERNELS_AVX512)
// The AVX-512 kernels are compiled for AVX-512 F, BW, VL and VBMI2
// (vpcompressb), BMI1, BMI2 and POPCNT: Ice Lake and later, Zen 4 and later.
bool hasAvx512() {
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi2") &&
         __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
}
#endif

// One implementation: its kernels where the build compiles them (else why
// not), and what the processor must have to run them.
struct Entry {
  Implementation implementation;
  const char* name;
  const Kernels* kernels;
  const char* notBuilt;
  bool (*processorHas)();  // nullptr: every processor that runs the build
  const char* lacking;     // when processorHas() says no
};

// Every implementation, the fastest first: the first that this processor can
// run, the reference aside, is the one chosen.
constexpr Entry kBestFirst[] = {
#if defined(PAGEFILTER_KERNELS_AVX512)
    {Implementation::Avx512, "Avx512", &avx512::kKernels, nullptr, hasAvx512,
     "this processor lacks AVX-512 F, BW, VL or VBMI2, BMI1, BMI2 or POPCNT"},
#else
    {Implementation::Avx512, "Avx512", nullptr, "AVX-512 kernels are built for x86-64 outside Windows only", nullptr,
     nullptr},
#endif
#if defined(PAGEFILTER_KERNELS_AVX2)
    {Implementation::Avx2, "Avx2", &avx2::kKernels, nullptr, hasAvx2, "this processor lacks AVX2, BMI1 or POPCNT"},
#else
    {Implementation::Avx2, "Avx2", nullptr, "AVX2 kernels are built for x86-64 only", nullptr, nullptr},
#endif
#if defined(PAGEFILTER_KERNELS_NEON)
    {Implementation::Neon, "Neon", &neon::kKernels, nullptr, nullptr, nullptr},
#else
    {Implementation::Neon, "Neon", nullptr, "NEON kernels are built for AArch64 only", nullptr, nullptr},
#endif
#if defined(PAGEFILTER_KERNELS_SSE2)
    {Implementation::Sse2, "Sse2", &sse2::kKernels, nullptr, nullptr, nullptr},
#else
    {Implementation::Sse2, "Sse2", nullptr, "SSE2 kernels are built for x86-64 and WebAssembly SIMD only", nullptr,
     nullptr},
#endif
    {Implementation::Scalar, "Scalar", &scalar::kKernels, nullptr, nullptr, nullptr},
    {Implementation::Reference, "Reference", &reference::kKernels, nullptr, nullptr, nullptr},
};

const Entry& entryOf(Implementation implementation) {
  for (const Entry& entry : kBestFirst) {
    if (entry.implementation == implementation) return entry;
  }
  return kBestFirst[sizeof kBestFirst / sizeof kBestFirst[0] - 1];  // not reached: every one is listed
}

// What the processor lacks is asked once per implementation.
struct Availability {
  const char* why[sizeof kBestFirst / sizeof kBestFirst[0]];

  Availability() : why() {
    for (std::size_t i = 0; i < sizeof kBestFirst / sizeof kBestFirst[0]; ++i) {
      const Entry& entry = kBestFirst[i];
      why[i] = entry.kernels == nullptr                                  ? entry.notBuilt
               : entry.processorHas != nullptr && !entry.processorHas() ? entry.lacking
                                                                          : nullptr;
    }
  }
};

const Availability& availability() {
  static const Availability detected;
  return detected;
}

}  // namespace

const char* implementationName(Implementation implementation) { return entryOf(implementation).name; }

const char* whyUnavailable(Implementation implementation) {
  return availability().why[&entryOf(implementation) - kBestFirst];
}

Implementation bestImplementation() {
  static const Implementation best = [] {
    for (const Entry& entry : kBestFirst) {
      if (entry.implementation != Implementation::Reference && whyUnavailable(entry.implementation) == nullptr) {
        return entry.implementation;
      }
    }
    return Implementation::Scalar;
  }();
  return best;
}

const Kernels& kernelsOf(Implementation implementation) { return *entryOf(implementation).kernels; }

}  // namespace pagefilter::detail
