#pragma once
// Four doubles in one vector register, for the loops the compiler builds twice
// (AVX2 and any x86-64) from one always-inlined body. Macros, not functions:
// vector values passed to functions would change with each variant's
// instruction set.

typedef double v4 __attribute__((vector_size(32)));
typedef double v4u __attribute__((vector_size(32), aligned(8), may_alias));
typedef long long v4i __attribute__((vector_size(32)));

// Two-vector shuffle with constant indices; GCC and clang spell it differently.
#if defined(__clang__)
#define SHUF4(a, b, i0, i1, i2, i3) __builtin_shufflevector((a), (b), i0, i1, i2, i3)
#else
#define SHUF4(a, b, i0, i1, i2, i3) __builtin_shuffle((a), (b), v4i{i0, i1, i2, i3})
#endif
// Unaligned access to four neighbouring doubles.
#define LOAD4(p) (*reinterpret_cast<const v4u*>(p))
#define STORE4(p, v) (*reinterpret_cast<v4u*>(p) = (v))

#define CPU_BODY inline __attribute__((always_inline))
