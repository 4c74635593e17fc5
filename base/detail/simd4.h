#pragma once
// Four doubles in one vector register, for the loops the compiler builds twice
// (AVX2 and any x86-64) from one always-inlined body, and eight for the loops
// also built for AVX-512. Macros, not functions: vector values passed to
// functions would change with each variant's instruction set.

typedef double v4 __attribute__((vector_size(32)));
typedef double v4u __attribute__((vector_size(32), aligned(8), may_alias));
typedef long long v4i __attribute__((vector_size(32)));
typedef double v8 __attribute__((vector_size(64)));
typedef double v8u __attribute__((vector_size(64), aligned(8), may_alias));
typedef long long v8i __attribute__((vector_size(64)));

// Two-vector shuffle with constant indices; GCC and clang spell it differently.
#if defined(__clang__)
#define SHUF4(a, b, i0, i1, i2, i3) __builtin_shufflevector((a), (b), i0, i1, i2, i3)
#define SHUF8(a, b, i0, i1, i2, i3, i4, i5, i6, i7) \
    __builtin_shufflevector((a), (b), i0, i1, i2, i3, i4, i5, i6, i7)
#else
#define SHUF4(a, b, i0, i1, i2, i3) __builtin_shuffle((a), (b), v4i{i0, i1, i2, i3})
#define SHUF8(a, b, i0, i1, i2, i3, i4, i5, i6, i7) \
    __builtin_shuffle((a), (b), v8i{i0, i1, i2, i3, i4, i5, i6, i7})
#endif
// Unaligned access to four neighbouring doubles.
#define LOAD4(p) (*reinterpret_cast<const v4u*>(p))
#define STORE4(p, v) (*reinterpret_cast<v4u*>(p) = (v))

// The same for loops written once for a vector of either width: VecOf<V>::T
// holds V doubles, and LOADV and STOREV take the width from the vector's type.
template <int V>
struct VecOf;
template <>
struct VecOf<4> {
    typedef v4 T;
    typedef v4u U;
};
template <>
struct VecOf<8> {
    typedef v8 T;
    typedef v8u U;
};
#define LANES_OF(VT) static_cast<int>(sizeof(VT) / sizeof(double))
#define LOADV(VT, p) (*reinterpret_cast<const typename VecOf<LANES_OF(VT)>::U*>(p))
#define STOREV(VT, p, v) (*reinterpret_cast<typename VecOf<LANES_OF(VT)>::U*>(p) = (v))
// Every lane x: x - 0 is x to the bit, the sign of a zero included.
#define SPLAT(VT, x) ((x)-VT{})

#define CPU_BODY inline __attribute__((always_inline))
