#pragma once
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Kernels are written once over their lane type: a scalar for one cell, or
// a small vector of cells side by side. Every lane does the operations of
// the text in its order; where the text chooses, both sides are taken and
// Select keeps the one the cell takes; Exp is the project's own, made of
// the basic operations alone, log and pow stay libm's, one lane at a time,
// and sqrt is the processor's correctly rounded one. So the lanes give each
// cell the bits of the one-cell path, at every vector width the build
// chooses and on every machine.
// The helpers below take and give vectors wider than the plain x86-64
// registers; they are always inlined, so no call passes one and the
// compiler's note on that calling convention does not apply.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace lanes {

constexpr int32_t kWidth = 4;
using Doubles = double __attribute__((vector_size(8 * kWidth)));
using Floats = float __attribute__((vector_size(4 * kWidth)));

// Whether row loops take their cells side by side (the default) or one by
// one through the same kernels; tests hold the two against each other.
inline std::atomic<bool> sideBySide{true};
inline bool SideBySide() { return sideBySide.load(std::memory_order_relaxed); }
inline void SetSideBySide(bool on) { sideBySide.store(on, std::memory_order_relaxed); }

template <class V>
inline constexpr bool kScalar = std::is_arithmetic_v<V>;

// The float lanes of double lanes and back.
template <class D>
using FloatsOf = std::conditional_t<kScalar<D>, float, Floats>;
template <class F>
using DoublesOf = std::conditional_t<kScalar<F>, double, Doubles>;

// A kernel's float lane type (one cell or cells side by side) and the mask
// its comparisons give.
template <class F>
concept FloatLanes = std::is_same_v<F, float> || std::is_same_v<F, Floats>;
template <class F>
using MaskOf = decltype(std::declval<F>() > std::declval<F>());

// The wide vectors go by reference: by value they would change the calling
// convention between the wide-vector clones.
template <class M, class V>
inline __attribute__((always_inline)) V Select(const M& m, const V& a, const V& b) {
  return m ? a : b;
}
// c ? a : b chosen on the bits, for one cell. The compiler keeps a
// floating-point choice as a branch (the value it would compute for every
// cell might trap), which stops a loop from taking several cells at once; a
// choice of bits it does not.
inline __attribute__((always_inline)) float ChooseBits(bool c, float a, float b) {
  const uint32_t m = 0 - static_cast<uint32_t>(c);
  return std::bit_cast<float>((std::bit_cast<uint32_t>(a) & m) |
                              (std::bit_cast<uint32_t>(b) & ~m));
}
inline __attribute__((always_inline)) double ChooseBits(bool c, double a, double b) {
  const uint64_t m = 0 - static_cast<uint64_t>(c);
  return std::bit_cast<double>((std::bit_cast<uint64_t>(a) & m) |
                               (std::bit_cast<uint64_t>(b) & ~m));
}
// The lanes where the mask m does not hold.
template <class M>
inline __attribute__((always_inline)) M Not(const M& m) {
  if constexpr (std::is_same_v<M, bool>)
    return !m;
  else
    return m == 0;
}
template <class V>
inline __attribute__((always_inline)) V Broadcast(double x) {
  if constexpr (kScalar<V>) {
    return static_cast<V>(x);
  } else {
    V v{};
    for (int32_t j = 0; j < kWidth; ++j) v[j] = static_cast<std::remove_reference_t<decltype(v[0])>>(x);
    return v;
  }
}
template <class F>
inline __attribute__((always_inline)) DoublesOf<F> Wide(const F& f) {
  if constexpr (kScalar<F>) {
    return static_cast<double>(f);
  } else {
    // lane by lane: the compiler makes one wide conversion of it, where it
    // splits the same through __builtin_convertvector into halves
    return [&f]<size_t... j>(std::index_sequence<j...>) __attribute__((always_inline)) {
      return Doubles{static_cast<double>(f[j])...};
    }(std::make_index_sequence<kWidth>{});
  }
}
template <class D>
inline __attribute__((always_inline)) FloatsOf<D> Narrow(const D& d) {
  if constexpr (kScalar<D>)
    return static_cast<float>(d);
  else
    return __builtin_convertvector(d, Floats);
}
// Lanes of one value a piece from p on, and back.
template <class V, class T>
inline __attribute__((always_inline)) V Load(const T* p) {
  V v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <class V, class T>
inline __attribute__((always_inline)) void Store(T* p, const V& v) {
  std::memcpy(p, &v, sizeof v);
}
// f of every lane, in lane order.
template <class V, class Fn>
inline __attribute__((always_inline)) V EachLane(const V& x, Fn&& f) {
  if constexpr (kScalar<V>) {
    return f(x);
  } else {
    V r{};
    for (int32_t j = 0; j < kWidth; ++j) r[j] = f(x[j]);
    return r;
  }
}
// e^x in double, within about one unit in the last place of libm's, from
// additions, multiplications and bit moves only: libm's own exp differs
// between machines (a fused multiply-add path where the processor has one)
// and goes one lane at a time. x = k ln2 + r with |r| <= ln2 / 2 (ln2 in
// two parts, the first exact times any k of the range), e^r from its series
// to r^13, 2^k from the exponent bits in two halves, so that results
// between the smallest normal number and 0 come out as the subnormal
// numbers they are. Beyond the range: infinity and 0; NaN stays NaN.
// ExpOfEach takes e^ of each of n arguments in place, written step by step
// for all of them: the series of each is a long chain of dependent steps,
// and the chains of several arguments, all reduced to their range first,
// are independent work the processor can overlap. Each value has the bits
// of Exp of it alone.
template <class D, size_t N>
inline __attribute__((always_inline)) void ExpOfEach(D (&x)[N]) {
  static_assert(std::is_same_v<D, double> || std::is_same_v<D, Doubles>);
  using Bits = std::conditional_t<kScalar<D>, uint64_t,
                                  uint64_t __attribute__((vector_size(8 * kWidth)))>;
  constexpr double kLog2e = 1.4426950408889634;
  constexpr double kShifter = 0x1.8p52;  // adding it rounds to an integer
  constexpr double kLn2Hi = 0x1.62e42feep-1, kLn2Lo = 0x1.a39ef35793c76p-33;
  constexpr double kHighest = 709.782712893384, kLowest = -745.1332191019412;
  // 1/n! for n = 13 down to 2
  constexpr double kSeries[] = {1.6059043836821613e-10, 2.08767569878681e-09,
                                2.505210838544172e-08,  2.755731922398589e-07,
                                2.7557319223985893e-06, 2.48015873015873e-05,
                                0.0001984126984126984,  0.001388888888888889,
                                0.008333333333333333,   0.041666666666666664,
                                0.16666666666666666,    0.5};
  D shifted[N], r[N], p[N];
#pragma GCC unroll 8
  for (size_t i = 0; i < N; ++i) {
    const D inRange = Select(x[i] > kHighest, Broadcast<D>(kHighest),
                             Select(x[i] < kLowest, Broadcast<D>(kLowest), x[i]));
    shifted[i] = inRange * kLog2e + kShifter;
    const D k = shifted[i] - kShifter;
    r[i] = (inRange - k * kLn2Hi) - k * kLn2Lo;
    p[i] = Broadcast<D>(kSeries[0]);
  }
  for (size_t n = 1; n < sizeof kSeries / sizeof kSeries[0]; ++n)
#pragma GCC unroll 8
    for (size_t i = 0; i < N; ++i) p[i] = p[i] * r[i] + kSeries[n];
#pragma GCC unroll 8
  for (size_t i = 0; i < N; ++i) {
    p[i] = (p[i] * r[i] + 1) * r[i] + 1;
    Bits kBits, shiftBits;
    std::memcpy(&kBits, &shifted[i], sizeof kBits);
    const D shifter = Broadcast<D>(kShifter);
    std::memcpy(&shiftBits, &shifter, sizeof shiftBits);
    // k as a two's complement integer, halved with its sign
    const Bits kInt = kBits - shiftBits;
    const Bits half = (kInt >> 1) | (kInt & (Bits{} + (uint64_t{1} << 63)));
    const Bits rest = kInt - half;
    const Bits scaleHalf = (half + 1023) << 52, scaleRest = (rest + 1023) << 52;
    D twoHalf, twoRest;
    std::memcpy(&twoHalf, &scaleHalf, sizeof twoHalf);
    std::memcpy(&twoRest, &scaleRest, sizeof twoRest);
    const D e = p[i] * twoHalf * twoRest;
    constexpr double kInfinity = __builtin_inf();
    x[i] = Select(x[i] > kHighest, Broadcast<D>(kInfinity),
                  Select(x[i] < kLowest, Broadcast<D>(0.0), e));
  }
}
template <class D>
inline __attribute__((always_inline)) D Exp(const D& x) {
  D each[1] = {x};
  ExpOfEach(each);
  return each[0];
}
// The square root is correctly rounded, so where every double lane is at
// least 0 the lanes take it side by side with libm's bits; lanes with a
// negative or NaN, and float lanes, go through libm one at a time, which
// reports the domain error.
template <class V>
inline __attribute__((always_inline)) V Sqrt(const V& x) {
#if defined(__SSE2__)
  if constexpr (std::is_same_v<V, Doubles>) {
    const auto usable = x >= 0;
    if ((usable[0] & usable[1] & usable[2] & usable[3]) != 0) {
      static_assert(kWidth == 4 && sizeof(V) % 16 == 0);
      V r;
      for (size_t k = 0; k < sizeof(V); k += 16) {
        __m128d h;
        std::memcpy(&h, reinterpret_cast<const char*>(&x) + k, sizeof h);
        h = _mm_sqrt_pd(h);
        std::memcpy(reinterpret_cast<char*>(&r) + k, &h, sizeof h);
      }
      return r;
    }
  }
#endif
  return EachLane(x, [](auto v) { return std::sqrt(v); });
}
template <class V>
inline __attribute__((always_inline)) V Log(const V& x) {
  return EachLane(x, [](auto v) { return std::log(v); });
}

}  // namespace lanes

#pragma GCC diagnostic pop
