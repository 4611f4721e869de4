// Which instruction sets this build compiles kernels for, and the target
// region that an instruction set chosen at run time is compiled in.
#pragma once

#if (defined(__x86_64__) || defined(_M_X64)) && (defined(__GNUC__) || defined(__clang__))
#define PAGEFILTER_KERNELS_SSE2 1  // part of every x86-64 processor
#define PAGEFILTER_KERNELS_AVX2 1  // chosen at run time
// Chosen at run time. Not on Windows: its stack is 16-byte aligned only, and
// a compiler may spill 64-byte registers with aligned moves.
#if !defined(_WIN32)
#define PAGEFILTER_KERNELS_AVX512 1
#endif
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

// PAGEFILTER_TARGET_REGION("avx2,bmi") ... PAGEFILTER_END_TARGET_REGION: every
// function defined between them is compiled for those instructions, and only
// those functions. A kernel file opens the region after its last #include
// and inside its own namespace, so that no function that another translation
// unit also defines (an inline function of a header, a template of the
// standard library) is compiled in it: the linker could otherwise hand the
// baseline path a copy that uses them.
#define PAGEFILTER_STRINGIFY(text) #text
#if defined(__clang__)
#define PAGEFILTER_TARGET_REGION(features) \
  _Pragma(PAGEFILTER_STRINGIFY(clang attribute push(__attribute__((target(features))), apply_to = function)))
#define PAGEFILTER_END_TARGET_REGION _Pragma("clang attribute pop")
#elif defined(__GNUC__)
#define PAGEFILTER_TARGET_REGION(features) \
  _Pragma("GCC push_options") _Pragma(PAGEFILTER_STRINGIFY(GCC target(features)))
#define PAGEFILTER_END_TARGET_REGION _Pragma("GCC pop_options")
#endif
