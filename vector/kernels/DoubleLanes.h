#pragma once
// Double-precision lanes for the filter kernels of one build: a channel pair
// rides in the two lanes of a 128-bit vector, a single channel in a plain
// double, with the same operations in the same order, so a channel's result
// does not depend on whether it runs in a pair or alone.

#ifndef HV_ISA_NS
#error "compile this build's sources through hvk_add_isa_objects"
#endif

#include <immintrin.h>

#include <cstddef>

namespace hvvl {
namespace HV_ISA_NS {
namespace lanes {

template <bool Pair>
struct Lanes;

template <>
struct Lanes<true> {
  using V = __m128d;
  static constexpr int channels = 2;
  static V splat(double v) { return _mm_set1_pd(v); }
  static V make(double lane0, double lane1) { return _mm_set_pd(lane1, lane0); }
  static double lane0(V v) { return _mm_cvtsd_f64(v); }
  static double lane1(V v) { return _mm_cvtsd_f64(_mm_unpackhi_pd(v, v)); }
  static V add(V a, V b) { return _mm_add_pd(a, b); }
  static V sub(V a, V b) { return _mm_sub_pd(a, b); }
  static V mul(V a, V b) { return _mm_mul_pd(a, b); }

  template <typename T>
  static V load(const T* const* src, std::size_t i) {
    return make(static_cast<double>(src[0][i]), static_cast<double>(src[1][i]));
  }
  static void store(double* const* dst, std::size_t i, V v) {
    _mm_storel_pd(dst[0] + i, v);
    _mm_storeh_pd(dst[1] + i, v);
  }
  static void store(float* const* dst, std::size_t i, V v) {
    const __m128 f = _mm_cvtpd_ps(v);  // current rounding mode (nearest)
    _mm_store_ss(dst[0] + i, f);
    _mm_store_ss(dst[1] + i, _mm_shuffle_ps(f, f, 1));
  }
  // Float destinations receive the sum narrowed to float and added in float.
  static void accumulate(float* const* dst, std::size_t i, V v) {
    const __m128 f = _mm_cvtpd_ps(v);
    const __m128 d = _mm_setr_ps(dst[0][i], dst[1][i], 0.0f, 0.0f);
    const __m128 r = _mm_add_ps(d, f);
    _mm_store_ss(dst[0] + i, r);
    _mm_store_ss(dst[1] + i, _mm_shuffle_ps(r, r, 1));
  }
  static void accumulate(double* const* dst, std::size_t i, V v) {
    const V r = _mm_add_pd(_mm_set_pd(dst[1][i], dst[0][i]), v);
    _mm_storel_pd(dst[0] + i, r);
    _mm_storeh_pd(dst[1] + i, r);
  }
};

template <>
struct Lanes<false> {
  using V = double;
  static constexpr int channels = 1;
  static V splat(double v) { return v; }
  static V make(double lane0, double) { return lane0; }
  static double lane0(V v) { return v; }
  static double lane1(V v) { return v; }
  static V add(V a, V b) { return a + b; }
  static V sub(V a, V b) { return a - b; }
  static V mul(V a, V b) { return a * b; }

  template <typename T>
  static V load(const T* const* src, std::size_t i) {
    return static_cast<double>(src[0][i]);
  }
  static void store(double* const* dst, std::size_t i, V v) { dst[0][i] = v; }
  static void store(float* const* dst, std::size_t i, V v) { dst[0][i] = static_cast<float>(v); }
  static void accumulate(float* const* dst, std::size_t i, V v) { dst[0][i] = dst[0][i] + static_cast<float>(v); }
  static void accumulate(double* const* dst, std::size_t i, V v) { dst[0][i] = dst[0][i] + v; }
};

// A coefficient at its value for the kernel's first sample: base + delta ×
// rampStart, one multiplication and one addition (the base alone at 0).
inline double rampedStart(double base, double delta, std::size_t rampStart) {
  return rampStart == 0 ? base : base + delta * static_cast<double>(rampStart);
}

}  // namespace lanes
}  // namespace HV_ISA_NS
}  // namespace hvvl
