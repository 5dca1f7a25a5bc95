// The wide builds' own orders of rounding: which products are fused, which
// loop stage rounds which way, and where the two wide builds agree bit for
// bit.
#include "VectorTestBuilds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace hvvl {
namespace {

using test::BuildTables;

template <typename T>
std::vector<T> signal(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> dist(-1.0, 1.0);
  std::vector<T> v(n);
  for (auto& x : v) x = static_cast<T>(dist(rng));
  return v;
}

template <typename T>
bool sameBits(T a, T b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

std::vector<BuildTables> wideBuilds() {
  std::vector<BuildTables> builds;
  for (const auto& b : test::runnableBuilds())
    if (!b.exact()) builds.push_back(b);
  return builds;
}

// Elements below this index go through the full-width loop.
std::size_t fullWidthEnd(const BuildTables& build, std::size_t n, bool isDouble) {
  const std::size_t width = (build.name == "avx512" ? 16 : 8) / (isDouble ? 2 : 1);
  return n / width * width;
}

class WideBasicKernels : public testing::TestWithParam<BuildTables> {};

TEST_P(WideBasicKernels, MixRoundsTheFirstProductAndFusesTheSecond) {
  for (std::size_t n : {1u, 3u, 4u, 13u, 29u, 100u}) {
    const auto a = signal<float>(n, 1), b = signal<float>(n, 2);
    std::vector<float> out(n);
    GetParam().basic->mixFloat(a.data(), b.data(), out.data(), n, 0.3f, 0.7f);
    for (std::size_t i = 0; i < n; ++i)
      ASSERT_TRUE(sameBits(out[i], std::fma(0.7f, b[i], 0.3f * a[i]))) << n << " " << i;
    const auto ad = signal<double>(n, 3), bd = signal<double>(n, 4);
    std::vector<double> outd(n);
    GetParam().basic->mixDouble(ad.data(), bd.data(), outd.data(), n, 0.3, 0.7);
    for (std::size_t i = 0; i < n; ++i)
      ASSERT_TRUE(sameBits(outd[i], std::fma(0.7, bd[i], 0.3 * ad[i]))) << n << " " << i;
  }
}

template <typename T>
T crossfadeReference(const T* a, const T* b, const T* c, const T* d, std::size_t i, T start, T step, T gain,
                     bool fullWidth) {
  const T g = std::fma(static_cast<T>(i), step, start);
  const T oldPair = a[i] + b[i], newPair = c[i] + d[i];
  const T rest = T(1) - g;
  const T r = fullWidth ? std::fma(g, newPair, rest * oldPair) : std::fma(oldPair, rest, g * newPair);
  return gain * r;
}

TEST_P(WideBasicKernels, CrossfadeRoundingFollowsTheLoopStage) {
  for (std::size_t n : {1u, 5u, 13u, 29u, 31u, 67u}) {
    const auto a = signal<float>(n, 5), b = signal<float>(n, 6), c = signal<float>(n, 7), d = signal<float>(n, 8);
    std::vector<float> out(n);
    GetParam().basic->rampCrossfade4Float(a.data(), b.data(), c.data(), d.data(), out.data(), n, 0.1f, 0.013f, 1.7f);
    const std::size_t full = fullWidthEnd(GetParam(), n, false);
    for (std::size_t i = 0; i < n; ++i)
      ASSERT_TRUE(sameBits(out[i], crossfadeReference(a.data(), b.data(), c.data(), d.data(), i, 0.1f, 0.013f, 1.7f,
                                                      i < full)))
          << n << " " << i;
    const auto ad = signal<double>(n, 9), bd = signal<double>(n, 10), cd = signal<double>(n, 11),
               dd = signal<double>(n, 12);
    std::vector<double> outd(n);
    GetParam().basic->rampCrossfade4Double(ad.data(), bd.data(), cd.data(), dd.data(), outd.data(), n, 0.1, 0.013,
                                          1.7);
    const std::size_t fullD = fullWidthEnd(GetParam(), n, true);
    for (std::size_t i = 0; i < n; ++i)
      ASSERT_TRUE(sameBits(outd[i], crossfadeReference(ad.data(), bd.data(), cd.data(), dd.data(), i, 0.1, 0.013,
                                                       1.7, i < fullD)))
          << n << " " << i;
  }
}

TEST_P(WideBasicKernels, HalfRateBlocksEqualTheGeneralFormula) {
  const auto src = signal<float>(200, 13);
  for (float position : {0.0f, 2.5f, 3.0f, 90.5f}) {
    std::vector<float> out(150);
    GetParam().basic->readInterpolatedFloat(src.data(), src.size(), out.data(), out.size(), position, 0.5f);
    for (std::size_t j = 0; j < out.size(); ++j) {
      float p = std::min(std::fma(static_cast<float>(j), 0.5f, position), 199.0f);
      const std::size_t k = std::min<std::size_t>(static_cast<std::size_t>(p), 198);
      const float f = p - static_cast<float>(k);
      ASSERT_TRUE(sameBits(out[j], std::fma(f, src[k + 1], (1.0f - f) * src[k]))) << position << " " << j;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Builds, WideBasicKernels, testing::ValuesIn(wideBuilds()), test::buildName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(WideBasicKernels);

// The two wide builds give the same bits where their stages agree.
TEST(WideBuildsAgree, MixIsBitIdentical) {
  const auto builds = wideBuilds();
  if (builds.size() < 2)
    GTEST_SKIP() << "this processor runs fewer than two wide builds";
  for (std::size_t n : {7u, 13u, 29u, 1000u}) {
    const auto a = signal<float>(n, 20), b = signal<float>(n, 21);
    std::vector<float> x(n), y(n);
    builds[0].basic->mixFloat(a.data(), b.data(), x.data(), n, -0.4f, 1.3f);
    builds[1].basic->mixFloat(a.data(), b.data(), y.data(), n, -0.4f, 1.3f);
    EXPECT_EQ(0, std::memcmp(x.data(), y.data(), n * sizeof(float))) << n;
  }
}

// Split-complex operands of nTerms terms over n elements.
struct MacCase {
  std::vector<std::vector<float>> arrays;
  std::vector<ComplexMacTerm> terms;
  std::vector<float> initRe, initIm;
  MacCase(std::size_t nTerms, std::size_t n) : initRe(signal<float>(n, 90)), initIm(signal<float>(n, 91)) {
    for (std::size_t i = 0; i < 4 * nTerms; ++i) arrays.push_back(signal<float>(n, 100 + static_cast<unsigned>(i)));
    for (std::size_t t = 0; t < nTerms; ++t)
      terms.push_back({arrays[4 * t].data(), arrays[4 * t + 1].data(), arrays[4 * t + 2].data(),
                       arrays[4 * t + 3].data()});
  }
  void run(const BuildTables& build, bool withInit, std::vector<float>& re, std::vector<float>& im) const {
    const SplitComplexPtrs init{initRe.data(), initIm.data()};
    build.complexMac->complexMultiplyAccumulate(terms.data(), terms.size(), withInit ? &init : nullptr, re.data(),
                                                im.data(), re.size());
  }
};

TEST_P(WideBasicKernels, ComplexMacSingleAndQuadFollowTheirFusedOrder) {
  const std::size_t n = 29;
  {
    const MacCase c(1, n);
    std::vector<float> re(n), im(n);
    c.run(GetParam(), true, re, im);
    const auto& a = c.arrays;
    for (std::size_t i = 0; i < n; ++i) {
      ASSERT_TRUE(sameBits(re[i], std::fma(-a[1][i], a[3][i], std::fma(a[0][i], a[2][i], c.initRe[i])))) << i;
      ASSERT_TRUE(sameBits(im[i], std::fma(a[0][i], a[3][i], std::fma(a[1][i], a[2][i], c.initIm[i])))) << i;
    }
  }
  {
    const MacCase c(4, n);
    std::vector<float> re(n), im(n);
    c.run(GetParam(), false, re, im);
    for (std::size_t i = 0; i < n; ++i) {
      auto ar = [&](int t) { return c.arrays[4 * t][i]; };
      auto ai = [&](int t) { return c.arrays[4 * t + 1][i]; };
      auto br = [&](int t) { return c.arrays[4 * t + 2][i]; };
      auto bi = [&](int t) { return c.arrays[4 * t + 3][i]; };
      float r = ai(1) * bi(1);
      r = std::fma(ai(0), bi(0), r);
      r = std::fma(ai(2), bi(2), r);
      r = std::fma(-ai(3), bi(3), -r);
      for (int t : {1, 0, 2, 3}) r = std::fma(ar(t), br(t), r);
      float q = ai(0) * br(0);
      q = std::fma(ar(0), bi(0), q);
      for (int t : {1, 2, 3}) q = std::fma(ar(t), bi(t), std::fma(ai(t), br(t), q));
      ASSERT_TRUE(sameBits(re[i], r)) << i;
      ASSERT_TRUE(sameBits(im[i], q)) << i;
    }
  }
}

// Only a pair added onto a start value rounds differently in the two builds.
TEST(WideBuildsAgree, ComplexMacWhereTheDivisionIsTheSame) {
  const auto builds = wideBuilds();
  if (builds.size() < 2)
    GTEST_SKIP() << "this processor runs fewer than two wide builds";
  struct Case { std::size_t terms; bool init; };
  for (const Case c : {Case{1, true}, Case{1, false}, Case{4, true}, Case{4, false}, Case{5, true}, Case{5, false},
                       Case{8, true}, Case{8, false}, Case{2, false}, Case{3, false}}) {
    const std::size_t n = 37;
    const MacCase mac(c.terms, n);
    std::vector<float> re0(n), im0(n), re1(n), im1(n);
    mac.run(builds[0], c.init, re0, im0);
    mac.run(builds[1], c.init, re1, im1);
    EXPECT_EQ(0, std::memcmp(re0.data(), re1.data(), n * sizeof(float))) << c.terms << " " << c.init;
    EXPECT_EQ(0, std::memcmp(im0.data(), im1.data(), n * sizeof(float))) << c.terms << " " << c.init;
  }
}

}  // namespace
}  // namespace hvvl
