// Which instruction sets this build compiles kernels for.
#pragma once

#if (defined(__x86_64__) || defined(_M_X64)) && (defined(__GNUC__) || defined(__clang__))
#define PAGEFILTER_KERNELS_SSE2 1  // part of every x86-64 processor
#define PAGEFILTER_KERNELS_AVX2 1  // chosen at run time
#endif

// WebAssembly with 128-bit SIMD: Emscripten maps the SSE2 intrinsics onto it
// (-msimd128 -msse2). A module built so runs only where SIMD is, so there is
// nothing to check at run time; built without -msimd128, it has the plain
// C++ kernels alone.
#if defined(__EMSCRIPTEN__) && defined(__wasm_simd128__) && defined(__SSE2__)
#define PAGEFILTER_KERNELS_SSE2 1
#endif

#if defined(__aarch64__) && defined(__ARM_NEON) && (defined(__GNUC__) || defined(__clang__))
#define PAGEFILTER_KERNELS_NEON 1  // AdvSIMD is part of every AArch64 processor
#endif
