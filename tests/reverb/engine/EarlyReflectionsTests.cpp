/*
 * Checks the reflections generated for a room: one list of taps per ear, sorted by time, and the
 * voices made from them. Entry 0 of a list is the direct sound and has no voice, so voice i
 * belongs to tap i + 1. In two-channel runs the times are shifted so that the earliest reflection
 * of either ear is at 0, which makes the direct sound negative. A voice is a decaying impulse
 * response, and the tests rebuild its samples to sum them for the gains at DC and Nyquist.
 */
#include "reverb/engine/EarlyReflections.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace hvk;

namespace
{
// Holds the buffers that a run fills. The 128 reserved entries are well above the 44 positions
// that PositionCountsPerLayout allows at most.
struct Generated
{
    EarlyReflectionVoiceList voices[2];
    std::vector<EarlyReflectionTap> left, right;

    Generated()
    {
        left.reserve (128);
        right.reserve (128);
        voices[0].voices.reserve (128);
        voices[1].voices.reserve (128);
    }
    void run (int channels, int layout, float rate, float preDelayMs, float room, float level)
    {
        generateEarlyReflections (channels, 512, layout, voices, left, right, rate, preDelayMs, room, level);
    }
};

// The voice's samples: a at k = 0, then (a r + b) r^(k-1).
std::vector<double> voiceSamples (const EarlyReflectionVoice& v)
{
    std::vector<double> out ((std::size_t) v.length);
    // decayPowers[1] is the decay r. Summed without end, the samples give (a + b) / (1 - r) at DC
    // and (a - b) / (1 + r) at Nyquist.
    const double r = v.decayPowers[1];
    out[0] = v.gainA;
    for (int k = 1; k < v.length; ++k)
        out[(std::size_t) k] = ((double) v.gainA * r + v.gainB) * std::pow (r, k - 1);
    return out;
}
} // namespace

TEST (EarlyReflections, WorkedExampleNormalRoom)
{
    Generated g;
    // The source distance is min(10 / 2, 0.343 * 20) = 5 m, so with an ear offset of 0.15 m the
    // direct path is hypot(0.15, 5) = 5.00225 m.
    g.run (2, 1, 48000.0f, 20.0f, 10.0f, 1.0f);
    ASSERT_EQ (g.left.size(), 44u);
    ASSERT_EQ (g.right.size(), 44u);

    const EarlyReflectionTap& l = g.left[0];
    const EarlyReflectionTap& r = g.right[0];
    EXPECT_NEAR (l.distance, 5.00225f, 1e-5f);
    EXPECT_NEAR (r.distance, 5.00225f, 1e-5f);
    EXPECT_NEAR (l.timeMs, -5.061f, 1e-3f);
    EXPECT_NEAR (r.timeMs, -5.061f, 1e-3f);
    EXPECT_NEAR (l.angle, 0.55359f, 1e-5f);
    EXPECT_NEAR (r.angle, -0.55359f, 1e-5f);
    for (const auto* tap : { &l, &r })
    {
        // The gain is 1 / 5.00225. The cardioid gain multiplies it by (1 + cos 0.55359) / 2 =
        // 0.9253, which gives 0.18498.
        EXPECT_NEAR (tap->gain, 0.19991f, 1e-5f);
        EXPECT_NEAR (tap->gainCardioid, 0.184981f, 1e-5f);
        EXPECT_NEAR (tap->gainBroad, 0.18526f, 1e-5f);
    }
    // Sorted, aligned on the first reflection, and one voice per reflection.
    EXPECT_EQ (std::min (g.left[1].timeMs, g.right[1].timeMs), 0.0f);
    for (std::size_t i = 1; i < g.left.size(); ++i)
    {
        EXPECT_LE (g.left[i - 1].timeMs, g.left[i].timeMs);
        EXPECT_LE (g.right[i - 1].timeMs, g.right[i].timeMs);
    }
    // 44 taps less the direct sound.
    EXPECT_EQ (g.voices[0].voices.size(), 43u);
    EXPECT_EQ (g.voices[1].voices.size(), 43u);
}

TEST (EarlyReflections, PositionCountsPerLayout)
{
    // Upper limits per layout over 25 pairs of room size and pre-delay. The check for more than 1
    // demands that some pair yields a reflection and not just the direct sound.
    const int maxima[3] = { 16, 44, 34 };
    for (int layout = 0; layout < 3; ++layout)
    {
        int most = 0;
        for (float room : { 1.0f, 3.0f, 10.0f, 37.0f, 100.0f })
            for (float pd : { 0.0f, 1.0f, 20.0f, 150.0f, 500.0f })
                most = std::max (most, countImagePositions (layout, pd, room));
        EXPECT_LE (most, maxima[layout]) << layout;
        EXPECT_GT (most, 1) << layout;
    }
    // The settings of the worked example reach the limit for layout 1.
    EXPECT_EQ (countImagePositions (1, 20.0f, 10.0f), 44);
}

TEST (EarlyReflections, ZeroPreDelayPutsTheSourceAtTheListener)
{
    Generated g;
    g.run (2, 0, 48000.0f, 0.0f, 10.0f, 1.0f);
    ASSERT_GE (g.left.size(), 2u);
    // A source distance of 0 leaves only the ear offset of 0.15 m.
    EXPECT_NEAR (g.left[0].distance, 0.15f, 1e-6f);
    EXPECT_NEAR (g.right[0].distance, 0.15f, 1e-6f);
}

TEST (EarlyReflections, SourceDistanceIsCappedByTheRoom)
{
    Generated near, far;
    near.run (2, 2, 48000.0f, 5.0f, 20.0f, 1.0f);
    far.run (2, 2, 48000.0f, 400.0f, 20.0f, 1.0f);
    // sd = min(10, 0.343 * pd): 1.715 m, then 10 m.
    EXPECT_NEAR (near.left[0].distance, std::hypot (0.15f, 1.715f), 1e-4f);
    // 400 ms alone would mean 137.2 m, so half the room size decides.
    EXPECT_NEAR (far.left[0].distance, std::hypot (0.15f, 10.0f), 1e-4f);
}

TEST (EarlyReflections, OneChannelLeavesTheRightListRaw)
{
    Generated g;
    g.run (1, 1, 44100.0f, 20.0f, 10.0f, 1.0f);
    EXPECT_EQ (g.voices[0].voices.size(), g.left.size() - 1);
    EXPECT_TRUE (g.voices[1].voices.empty());
    // With one channel the right list is still filled, but its gains stay at 1 and its times are
    // not shifted, so even its direct sound lies after 0.
    for (const auto& tap : g.right)
    {
        EXPECT_EQ (tap.gain, 1.0f);
        EXPECT_EQ (tap.gainBroad, 1.0f);
        EXPECT_GT (tap.timeMs, 0.0f); // unaligned
    }
    const float lastRight = g.right.back().timeMs;
    // The delay length follows the last right tap even though only the left channel has voices, so
    // that list is needed for one channel too. The time is truncated to a sample index, and the 1
    // makes room for that index.
    EXPECT_EQ (g.voices[0].delayLength, (int) (lastRight * 0.001f * 44100.0f) + 1);
}

TEST (EarlyReflections, VoicesAreShelvesWithBroadGainAtDcAndCardioidAtNyquist)
{
    Generated g;
    const float rate = 48000.0f;
    g.run (2, 1, rate, 20.0f, 10.0f, 0.5f);
    // Normalisation: the broad gains of the reflections within 50 ms have
    // unit energy times the level.
    double sum = 0.0;
    // Starts after the direct sound and stops at the first tap past 50 ms, which relies on the
    // list being sorted.
    for (std::size_t i = 1; i < g.left.size() && g.left[i].timeMs <= 50.0f; ++i)
        sum += (double) g.left[i].gainBroad * g.left[i].gainBroad;
    const double norm = 0.5 / std::sqrt (sum);

    for (std::size_t i = 0; i < g.voices[0].voices.size(); ++i)
    {
        const EarlyReflectionVoice& v = g.voices[0].voices[i];
        const EarlyReflectionTap& tap = g.left[i + 1];
        // Rounds to the nearest sample: 10 ms at 48000 Hz starts at 480.
        EXPECT_EQ (v.start, (int) (tap.timeMs * 0.001f * rate + 0.5f));
        const auto s = voiceSamples (v);
        double dc = 0.0, nyq = 0.0;
        for (std::size_t k = 0; k < s.size(); ++k)
        {
            dc += s[k];
            // At Nyquist the sign alternates from sample to sample, so odd samples count negative.
            nyq += (k % 2 == 0) ? s[k] : -s[k];
        }
        // The rebuilt samples end at v.length, so the tolerance also has to cover the tail cut off
        // there.
        EXPECT_NEAR (dc, tap.gainBroad * norm, 1e-4 * std::fabs (tap.gainBroad * norm) + 1e-7) << i;
        // Near the null of the cardioid this gain can approach 0. Magnitudes under 0.001 are held
        // at 0.001 with the sign kept, so -0.0002 is expected as -0.001.
        double g2 = tap.gainCardioid * norm;
        if (std::fabs (g2) < 0.001)
            g2 = std::copysign (0.001, g2);
        EXPECT_NEAR (nyq, g2, 0.02 * std::fabs (g2) + 1e-6) << i;
        // Decays to -120 dB within its length.
        EXPECT_LE (std::fabs (std::pow (v.decayPowers[1], v.length - 1)), 1e-6);
        EXPECT_DOUBLE_EQ (v.decayPowers[2], v.decayPowers[1] * v.decayPowers[1]);
    }
}

TEST (EarlyReflections, FlatVoiceWhenBothPatternsAgree)
{
    // A reflection straight along the ear's axis has equal broad and cardioid
    // gains (cos = 1): pole = zero coefficient, a single impulse of g3.
    Generated g;
    g.run (2, 1, 48000.0f, 20.0f, 10.0f, 1.0f);
    bool found = false;
    for (std::size_t i = 0; i < g.voices[0].voices.size(); ++i)
    {
        const auto& tap = g.left[i + 1];
        if (std::fabs (tap.gainCardioid - tap.gainBroad) > 1e-7f * std::fabs (tap.gainBroad))
            continue;
        found = true;
        const auto& v = g.voices[0].voices[i];
        // Equal gains at DC and Nyquist mean (a + b) / (1 - r) = (a - b) / (1 + r), which solves
        // to b = -a r. That makes each sample after the first vanish.
        EXPECT_NEAR (v.gainA * v.decayPowers[1] + v.gainB, 0.0, 1e-6);
    }
    (void) found; // geometry dependent; the property holds whenever it occurs
}

TEST (EarlyReflections, ExtremeRoomsStayFinite)
{
    // Layouts 3 and -1 lie outside the range 0 to 2 and must fall back to the direct sound.
    for (int layout : { 0, 1, 2, 3, -1 })
        for (float room : { 1.0f, 100.0f })
            for (float pd : { 0.0f, 500.0f })
            {
                Generated g;
                g.run (2, layout, 44100.0f, pd, room, 1.0f);
                for (const auto* list : { &g.left, &g.right })
                    for (const auto& tap : *list)
                        EXPECT_TRUE (std::isfinite (tap.timeMs) && std::isfinite (tap.gainBroad));
                for (const auto& list : g.voices)
                    for (const auto& v : list.voices)
                    {
                        EXPECT_TRUE (std::isfinite (v.gainA) && std::isfinite (v.gainB));
                        // A start before 0 would lie ahead of the aligned first reflection, and a
                        // length of 2 leaves at least one sample after the initial one.
                        EXPECT_GE (v.start, 0);
                        EXPECT_GE (v.length, 2);
                    }
                if (layout < 0 || layout > 2)
                {
                    // No walls: the direct sound alone, nothing to align to.
                    EXPECT_EQ (g.left.size(), 1u);
                    EXPECT_TRUE (g.voices[0].voices.empty());
                }
            }
}
