// Which instruction sets this build compiles kernels for.
#pragma once

#if (defined(__x86_64__) || defined(_M_X64)) && (defined(__GNUC__) || defined(__clang__))
#define PAGEFILTER_KERNELS_X86 1  // SSE2 (baseline) and AVX2 (chosen at run time)
#endif

#if defined(__aarch64__) && defined(__ARM_NEON) && (defined(__GNUC__) || defined(__clang__))
#define PAGEFILTER_KERNELS_NEON 1  // AdvSIMD is part of every AArch64 processor
#endif
