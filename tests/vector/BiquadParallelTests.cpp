/*
 * Checks the parallel biquad kernels of each build for exact equality with a plain scalar model.
 * The fixture draws random sections, states, inputs and a destination that already holds values,
 * then copies states and destination before the kernel changes them in place. The model runs on
 * the copies, channel by channel, using the grouping and rounding that the build reports through
 * its parameter. Outputs and section history are then compared.
 */
#include "BiquadReference.h"
#include "VectorTestBuilds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace hvvl
{
namespace
{

using test::BuildTables;

// Reference of one channel: each group filters the input with the first
// section's input history and adds its sum, narrowed per group for float.
template <typename T>
void referenceParallel (const std::vector<BiquadCoeffs>& coeffs, std::vector<BiquadState>& states, std::size_t stride,
                        std::size_t count, std::size_t channel, const std::vector<T>& input, std::vector<T>& dst,
                        bool ramped, bool rampedTriples, bool fused)
{
    // The group size depends on what is left, so order matters: five static sections split into 2
    // and 3, while five ramped ones without triples split into 2, 2 and 1.
    for (std::size_t k = 0; k < count;)
    {
        const int size = test::groupSize (count - k, ramped, rampedTriples);
        BiquadState* first = &states[channel * stride + k];
        double x1 = first->x1, x2 = first->x2;
        // Coefficients are copied because a ramp changes them per sample, and the next channel
        // must start again from the base values. States are held by pointer, so output history is
        // written straight back.
        std::vector<BiquadCoeffs> c;
        std::vector<BiquadState*> st;
        for (int j = 0; j < size; ++j)
        {
            c.push_back (coeffs[k + static_cast<std::size_t> (j)]);
            st.push_back (&states[channel * stride + k + static_cast<std::size_t> (j)]);
        }
        for (std::size_t i = 0; i < input.size(); ++i)
        {
            const double x = input[i];
            double sum = 0.0;
            for (int j = 0; j < size; ++j)
            {
                BiquadCoeffs& s = c[static_cast<std::size_t> (j)];
                const double y = test::sectionStep (s.b0, s.b1, s.b2, s.a1, s.a2, x, x1, x2, st[j]->y1, st[j]->y2, ramped, fused);
                st[j]->y2 = st[j]->y1;
                st[j]->y1 = y;
                // Starting from y instead of adding it to 0.0 keeps the sign of a negative zero
                // and matches a sum that begins with its first term.
                sum = j == 0 ? y : sum + y;
                if (ramped)
                {
                    s.a1 += s.da1;
                    s.a2 += s.da2;
                    s.b0 += s.db0;
                    s.b1 += s.db1;
                    s.b2 += s.db2;
                }
            }
            // The group's sum is rounded to T before it is added, so for float a different
            // grouping can change the last bits of dst.
            dst[i] = dst[i] + static_cast<T> (sum);
            x2 = x1;
            x1 = x;
        }
        // The sections of a group end with the same input history. This holds at zero samples too,
        // where the first section's history replaces that of the others.
        for (BiquadState* s : st)
        {
            s->x1 = x1;
            s->x2 = x2;
        }
        k += static_cast<std::size_t> (size);
    }
}

class BiquadParallel : public test::PerBuild
{
protected:
    template <typename T>
    void check (std::size_t sections, std::size_t samples, bool ramp)
    {
        SCOPED_TRACE (testing::Message() << sections << " sections, " << samples << " samples, ramp " << ramp);
        std::mt19937 rng (77 + static_cast<unsigned> (sections));
        std::vector<BiquadCoeffs> coeffs;
        for (std::size_t s = 0; s < sections; ++s)
            coeffs.push_back (test::randomSection (rng, ramp));
        std::uniform_real_distribution<double> u (-0.5, 0.5);
        const std::size_t channels = 3;
        std::vector<BiquadState> states (channels * sections);
        for (auto& st : states)
            st = { u (rng), u (rng), u (rng), u (rng) }; // x history differs per section
        std::vector<std::vector<T>> in (channels, std::vector<T> (samples)), dst (channels, std::vector<T> (samples));
        for (std::size_t c = 0; c < channels; ++c)
            for (std::size_t i = 0; i < samples; ++i)
            {
                in[c][i] = static_cast<T> (u (rng));
                dst[c][i] = static_cast<T> (u (rng));
            }
        // The kernel updates states and dst in place, so the model needs its own copies taken
        // before the call.
        auto expectedStates = states;
        auto expected = dst;
        for (std::size_t c = 0; c < channels; ++c)
            referenceParallel<T> (coeffs, expectedStates, sections, sections, c, in[c], expected[c], ramp,
                                  GetParam().rampedTriples(), ! GetParam().exact());
        // The null pointer means no active list: sections run in order, and the count also serves
        // as the stride between channels in states.
        const FilterBankContext ctx { coeffs.data(), states.data(), nullptr, sections, sections };
        std::vector<const T*> ip;
        std::vector<T*> dp;
        for (std::size_t c = 0; c < channels; ++c)
        {
            ip.push_back (in[c].data());
            dp.push_back (dst[c].data());
        }
        if constexpr (std::is_same_v<T, float>)
            GetParam().biquad->biquadParallelAddFloat (&ctx, ip.data(), dp.data(), channels, samples, ramp ? 1 : 0);
        else
            GetParam().biquad->biquadParallelAddDouble (&ctx, ip.data(), dp.data(), channels, samples, ramp ? 1 : 0);
        for (std::size_t c = 0; c < channels; ++c)
            for (std::size_t i = 0; i < samples; ++i)
            {
                // The reference follows the build's order of rounding.
                ASSERT_EQ (dst[c][i], expected[c][i]) << "channel " << c << " sample " << i;
            }
        for (std::size_t i = 0; i < states.size(); ++i)
        {
            EXPECT_EQ (states[i].x1, expectedStates[i].x1) << i;
            EXPECT_EQ (states[i].y1, expectedStates[i].y1) << i;
        }
    }
};

TEST_P (BiquadParallel, FloatAgainstReference)
{
    // Zero sections or zero samples must leave dst unchanged, and counts up to five reach single,
    // pair and triple groups as well as mixtures of them.
    for (std::size_t sections : { 0, 1, 2, 3, 4, 5 })
        for (bool ramp : { false, true })
            for (std::size_t samples : { 0, 1, 37 })
                check<float> (sections, samples, ramp);
}

TEST_P (BiquadParallel, DoubleAgainstReference)
{
    for (std::size_t sections : { 1, 3, 4 })
        for (bool ramp : { false, true })
            check<double> (sections, 37, ramp);
}

INSTANTIATE_TEST_SUITE_P (Builds, BiquadParallel, testing::ValuesIn (test::allBuilds()), test::buildName);

} // namespace
} // namespace hvvl
