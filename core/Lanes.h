#pragma once
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

// Kernels are written once over their lane type: a scalar for one cell, or
// a small vector of cells side by side. Every lane does the operations of
// the text in its order; where the text chooses, both sides are taken and
// Select keeps the one the cell takes; exp, log, pow and sqrt stay libm's,
// one lane at a time. So the lanes give each cell the bits of the one-cell
// path, at every vector width the build chooses.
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

// The wide vectors go by reference: by value they would change the calling
// convention between the wide-vector clones.
template <class M, class V>
inline __attribute__((always_inline)) V Select(const M& m, const V& a, const V& b) {
  return m ? a : b;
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
  if constexpr (kScalar<F>)
    return static_cast<double>(f);
  else
    return __builtin_convertvector(f, Doubles);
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
template <class V>
inline __attribute__((always_inline)) V Exp(const V& x) {
  return EachLane(x, [](auto v) { return std::exp(v); });
}
template <class V>
inline __attribute__((always_inline)) V Sqrt(const V& x) {
  return EachLane(x, [](auto v) { return std::sqrt(v); });
}
template <class V>
inline __attribute__((always_inline)) V Log(const V& x) {
  return EachLane(x, [](auto v) { return std::log(v); });
}

}  // namespace lanes

#pragma GCC diagnostic pop
