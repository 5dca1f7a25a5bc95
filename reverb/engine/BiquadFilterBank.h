#pragma once

#include "reverb/engine/SilenceShortcuts.h"
#include "reverb/engine/ZpkDesign.h"
#include "vector/hvvl.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace hvk
{

// Test seam: switched off, banks that could run side by side in lanes run
// one by one, so that tests can compare the two roads bit for bit.
inline std::atomic<bool>& bankLanesFlag() noexcept
{
    static std::atomic<bool> enabled { true };
    return enabled;
}

// A cascade of up to N biquads for C channels (1 or 2). New designs glide in
// over rampLength samples; sections whose target is the identity leave the
// cascade once they have become transparent, and re-enter with the state an
// identity section would have had. The filtering runs in the vector library.
template <int N, int C>
class BiquadFilterBank
{
    static_assert (N > 0 && N <= 65535, "section indices are 16 bit");
    static_assert (C == 1 || C == 2, "one or two channels");

public:
    explicit BiquadFilterBank (int initialSectionCount = 0)
        : sectionCount (std::clamp (initialSectionCount, 0, N)), block (std::make_unique<Block>())
    {
        for (int l = 0; l < N; ++l)
        {
            block->working[l] = identityCoeffs();
            block->targets[l] = { 0.0, 0.0, 1.0, 0.0, 0.0 };
            sectionState[l] = 0;
            activeSections[l] = 0;
        }
        for (auto& s : block->states)
            s = {};
        for (auto& h : inputHistory)
            h[0] = h[1] = 0.0;
    }

    ~BiquadFilterBank() = default;
    BiquadFilterBank (const BiquadFilterBank&) = delete;
    BiquadFilterBank& operator= (const BiquadFilterBank&) = delete;

    // New targets for the first count sections from z-plane records, with a
    // ramp. More than N records leave the bank unchanged (returns false).
    // Audio thread.
    bool setTargets (const ZpkSection* records, int count)
    {
        if (count > N || count < 0)
            return false;
        for (int l = 0; l < count; ++l)
        {
            const ZpkSection& r = records[l];
            double a1, a2, B1, B2;
            polynomialOf (r.p0, r.p1, r.polesComplex, a1, a2);
            polynomialOf (r.z0, r.z1, r.zerosComplex, B1, B2);
            const double g = r.gain;
            storeTarget (l, a1, a2, g, g * B1, g * B2);
            updateStateForTarget (l);
        }
        sectionCount = count;
        activeListDirty = true;
        rampRemaining = rampLength;
        return true;
    }

    // setTargets with the records `other` was last given (they give the same
    // targets), `other` this bank itself too: a design made once serves
    // every bank that takes it, and a ramp restarts without one. Audio thread.
    void takeTargets (const BiquadFilterBank& other)
    {
        const int count = other.sectionCount;
        for (int l = 0; l < count; ++l)
        {
            const Target t = other.block->targets[l];
            storeTarget (l, t.a1, t.a2, t.b0, t.b1, t.b2);
            updateStateForTarget (l);
        }
        sectionCount = count;
        activeListDirty = true;
        rampRemaining = rampLength;
    }

    // A new target for one section from ready coefficients; the caller
    // restarts the ramp (rampRemaining = rampLength). Audio thread.
    void setSectionTarget (int l, double a1, double a2, double b0, double b1, double b2)
    {
        if (l < 0 || l >= N)
            return;
        storeTarget (l, a1, a2, b0, b1, b2);
        const std::uint8_t before = sectionState[l];
        updateStateForTarget (l);
        if (sectionState[l] != before)
            activeListDirty = true;
    }

    // Jumps to the targets and clears the memory of the channels below
    // channelCount. Audio thread.
    void resetToTargets (int channelCount = C)
    {
        channelCount = std::clamp (channelCount, 0, C);
        for (int c = 0; c < channelCount; ++c)
        {
            for (int l = 0; l < sectionCount; ++l)
                block->states[c * N + l] = {};
            inputHistory[c][0] = inputHistory[c][1] = 0.0;
        }
        for (int l = 0; l < sectionCount; ++l)
            snapToTarget (l);
        rampRemaining = 0;
    }

    // Puts every section back into the cascade (a fresh start: the next
    // targets decide again which sections may leave). Audio thread.
    void clearBypass()
    {
        for (int l = 0; l < N; ++l)
            sectionState[l] = 0;
        activeListDirty = true;
    }

    // Gives a bypassed section the state an identity section at its place
    // would hold. Audio thread.
    void handOverState (int l)
    {
        const int below = std::min (l, sectionCount);
        int p = -1;
        for (int i = below - 1; i >= 0; --i)
            if (sectionState[i] != 2)
            {
                p = i;
                break;
            }
        // sectionCount never exceeds N; the bound says so to the compiler,
        // which cannot see it through the setters.
        const int above = std::min (sectionCount, N);
        int q = -1;
        for (int i = l + 1; i < above; ++i)
            if (sectionState[i] != 2)
            {
                q = i;
                break;
            }
        for (int c = 0; c < C; ++c)
        {
            double u1, u2;
            if (p >= 0)
            {
                u1 = block->states[c * N + p].y1;
                u2 = block->states[c * N + p].y2;
            }
            else if (q >= 0)
            {
                u1 = block->states[c * N + q].x1;
                u2 = block->states[c * N + q].x2;
            }
            else
            {
                u1 = inputHistory[c][0];
                u2 = inputHistory[c][1];
            }
            hvvl::BiquadState& s = block->states[c * N + l];
            s.x1 = s.y1 = u1;
            s.x2 = s.y2 = u2;
        }
    }

    // Filters the channels in place (1 <= channelCount <= C). Audio thread.
    void process (float* const* channels, int sampleCount, int channelCount)
    {
        run (channels, sampleCount, channelCount);
    }

    // process of several banks, each on its own channels (channels[b][c] for
    // c below channelCount), with the bits each gets alone. Banks that only
    // filter (no glide, no section about to leave, sound in) run side by
    // side, a channel in each lane; the others one by one. Audio thread.
    static constexpr std::size_t maxLaneBanks = 16;
    static void processBanks (BiquadFilterBank* const* banks, float* const* const* channels, int bankCount,
                              int channelCount, int sampleCount)
    {
        channelCount = std::clamp (channelCount, 1, C);
        const int n = std::max (sampleCount, 0);
        hvvl::FilterBankContext contexts[maxLaneBanks * kChannels];
        float* laneChannels[maxLaneBanks * kChannels];
        std::size_t lanes = 0;
        for (int b = 0; b < bankCount; ++b)
        {
            BiquadFilterBank& bank = *banks[b];
            if (bank.activeListDirty)
                bank.rebuildActiveList();
            bool sound = false;
            for (int c = 0; c < channelCount; ++c)
                sound = sound || ! isAllZero (channels[b][c], n);
            if (! sound || ! bankLanesFlag().load (std::memory_order_relaxed) || bank.rampRemaining > 0 || bank.pendingCount != 0 || bank.activeCount == 0
                || lanes + (std::size_t) channelCount > maxLaneBanks * kChannels)
            {
                bank.run (channels[b], n, channelCount);
                continue;
            }
            for (int c = 0; c < channelCount; ++c)
            {
                contexts[lanes] = { bank.block->working, bank.block->states + (std::size_t) c * kSections, bank.activeSections,
                                    (std::size_t) bank.activeCount, kSections };
                laneChannels[lanes++] = channels[b][c];
            }
        }
        if (lanes > 0 && n > 0)
            hvvl::biquadLanesFloat (contexts, laneChannels, lanes, (std::size_t) n);
    }

    // Every active section's memory is zero: silence in gives silence out.
    bool restsInSilence (int channelCount) const
    {
        for (int c = 0; c < std::clamp (channelCount, 1, C); ++c)
            for (int i = 0; i < activeCount; ++i)
            {
                const hvvl::BiquadState& s = block->states[c * N + activeSections[i]];
                if (s.x1 != 0.0 || s.x2 != 0.0 || s.y1 != 0.0 || s.y2 != 0.0)
                    return false;
            }
        return ! activeListDirty;
    }

    // What process does with n zeros while restsInSilence holds, without
    // reading or writing samples: the coefficient glide and the bypass moves on.
    void skipSilence (int sampleCount, int channelCount) { run (nullptr, sampleCount, channelCount); }

private:
    // Without channels: n zeros into sections at rest.
    void run (float* const* channels, int sampleCount, int channelCount)
    {
        channelCount = std::clamp (channelCount, 1, C);
        const int n = std::max (sampleCount, 0);
        if (activeListDirty)
            rebuildActiveList();

        float* ptrs[2] = { channels != nullptr ? channels[0] : nullptr,
                           channels != nullptr && channelCount > 1 ? channels[1] : nullptr };
        // Silence into sections at rest gives silence and leaves them at rest:
        // only the coefficient glide moves on.
        const bool resting = channels == nullptr
                             || (activeCount > 0 && settlesInSilence (ptrs, n, channelCount) && silenceShortcutsEnabled());
        int k = 0;
        if (rampRemaining > 0)
        {
            k = std::min (n, rampRemaining);
            if (activeCount > 0 && k > 0 && ! resting)
                runCascade (ptrs, (std::size_t) channelCount, 0, k, 1);
            rampRemaining -= k;
            if (rampRemaining > 0)
            {
                for (int l = 0; l < sectionCount; ++l)
                    advance (block->working[l], k);
            }
            else
            {
                for (int l = 0; l < sectionCount; ++l)
                    snapToTarget (l);
                rampRemaining = 0;
            }
        }
        if (k < n && activeCount > 0 && ! resting)
            runCascade (ptrs, (std::size_t) channelCount, k, n - k, 0);

        if (pendingCount > 0 && rampRemaining <= 0 && autoBypass)
        {
            for (int l = 0; l < sectionCount; ++l)
            {
                if (sectionState[l] != 1 || ! isTransparent (l, channelCount))
                    continue;
                sectionState[l] = 2;
                activeListDirty = true;
            }
            if (activeListDirty)
                rebuildActiveList();
        }

        if (activeCount == 0)
        {
            for (int c = 0; c < channelCount; ++c)
            {
                if (n >= 2)
                {
                    inputHistory[c][0] = ptrs[c] != nullptr ? ptrs[c][n - 1] : 0.0f;
                    inputHistory[c][1] = ptrs[c] != nullptr ? ptrs[c][n - 2] : 0.0f;
                }
                else if (n == 1)
                {
                    inputHistory[c][1] = inputHistory[c][0];
                    inputHistory[c][0] = ptrs[c] != nullptr ? ptrs[c][0] : 0.0f;
                }
            }
        }
    }

public:
    // Every section's memory of the channels below channelCount is zero.
    bool isAtRest (int channelCount) const
    {
        for (int c = 0; c < std::clamp (channelCount, 0, C); ++c)
            for (int l = 0; l < sectionCount; ++l)
            {
                const hvvl::BiquadState& s = block->states[c * N + l];
                if (s.x1 != 0.0 || s.x2 != 0.0 || s.y1 != 0.0 || s.y2 != 0.0)
                    return false;
            }
        return true;
    }

    // Read access for owners and tests.
    std::uint8_t getSectionState (int l) const { return sectionState[l]; }
    int getActiveCount() const { return activeCount; }
    const hvvl::BiquadCoeffs& getWorking (int l) const { return block->working[l]; }
    const hvvl::BiquadState& getState (int channel, int l) const { return block->states[channel * N + l]; }

    int sectionCount = 0;
    int rampRemaining = 0;
    int rampLength = 32;
    double rampStep = 1.0 / 32.0;
    bool autoBypass = true;
    bool activeListDirty = true;
    int activeCount = 0;
    int pendingCount = 0;

private:
    static constexpr std::size_t kSections = static_cast<std::size_t> (N);
    static constexpr std::size_t kChannels = static_cast<std::size_t> (C);

    struct Target
    {
        double a1, a2, b0, b1, b2;
    };

    struct Block
    {
        hvvl::BiquadCoeffs working[kSections];
        Target targets[kSections];
        hvvl::BiquadState states[kChannels * kSections];
    };

    static hvvl::BiquadCoeffs identityCoeffs()
    {
        hvvl::BiquadCoeffs c {};
        c.b0 = 1.0;
        return c;
    }

    static void polynomialOf (double r0, double r1, bool complexPair, double& c1, double& c2)
    {
        if (complexPair)
        {
            c1 = -2.0 * r0;
            c2 = r0 * r0 + r1 * r1;
        }
        else
        {
            c1 = -(r0 + r1);
            c2 = r0 * r1;
        }
    }

    void storeTarget (int l, double a1, double a2, double b0, double b1, double b2)
    {
        block->targets[l] = { a1, a2, b0, b1, b2 };
        hvvl::BiquadCoeffs& w = block->working[l];
        w.da1 = (a1 - w.a1) * rampStep;
        w.da2 = (a2 - w.a2) * rampStep;
        w.db0 = (b0 - w.b0) * rampStep;
        w.db1 = (b1 - w.b1) * rampStep;
        w.db2 = (b2 - w.b2) * rampStep;
    }

    bool targetIsNearIdentity (int l) const
    {
        const Target& t = block->targets[l];
        const double d = std::fabs (t.b1 - t.a1) + std::fabs (t.b2 - t.a2) + std::fabs (t.b0 - 1.0);
        if (! (d <= 1e-7) || ! std::isfinite (d))
            return false;
        double e0, e1;
        const double disc = t.a1 * t.a1 - 4.0 * t.a2;
        if (disc < 0.0)
        {
            e0 = e1 = 1.0 - std::sqrt (t.a2);
        }
        else
        {
            const double s = std::sqrt (disc);
            e0 = 1.0 - std::fabs (s - t.a1) / 2.0;
            e1 = 1.0 - std::fabs (t.a1 + s) / 2.0;
        }
        return e0 > 0.0 && e1 > 0.0 && 1e-7 * e0 * e1 >= d;
    }

    void updateStateForTarget (int l)
    {
        if (targetIsNearIdentity (l))
        {
            if (sectionState[l] == 0)
                sectionState[l] = 1;
        }
        else
        {
            if (sectionState[l] == 2)
                handOverState (l);
            sectionState[l] = 0;
        }
    }

    void snapToTarget (int l)
    {
        const Target& t = block->targets[l];
        hvvl::BiquadCoeffs& w = block->working[l];
        w.a1 = t.a1;
        w.a2 = t.a2;
        w.b0 = t.b0;
        w.b1 = t.b1;
        w.b2 = t.b2;
        w.da1 = w.da2 = w.db0 = w.db1 = w.db2 = 0.0;
    }

    static void advance (hvvl::BiquadCoeffs& w, int k)
    {
        w.a1 += k * w.da1;
        w.a2 += k * w.da2;
        w.b0 += k * w.db0;
        w.b1 += k * w.db1;
        w.b2 += k * w.db2;
    }

    // Zero input, and every active section's memory zero once what is left of
    // a decay far below hearing (memories under tinyState) is let go: without
    // that, double-precision memories would take tens of seconds to reach
    // zero. Full processing and skipping both let it go, so they agree.
    static constexpr double tinyState = 1e-30;
    bool settlesInSilence (float* const* ptrs, int n, int channelCount)
    {
        for (int c = 0; c < channelCount; ++c)
            if (! isAllZero (ptrs[c], n))
                return false;
        bool zero = true;
        for (int c = 0; c < channelCount; ++c)
            for (int i = 0; i < activeCount; ++i)
            {
                const hvvl::BiquadState& s = block->states[c * N + activeSections[i]];
                if (! (std::fabs (s.x1) < tinyState && std::fabs (s.x2) < tinyState && std::fabs (s.y1) < tinyState
                       && std::fabs (s.y2) < tinyState))
                    return false;
                zero = zero && s.x1 == 0.0 && s.x2 == 0.0 && s.y1 == 0.0 && s.y2 == 0.0;
            }
        if (! zero)
            for (int c = 0; c < channelCount; ++c)
                for (int i = 0; i < activeCount; ++i)
                    block->states[c * N + activeSections[i]] = {};
        return true;
    }

    bool isTransparent (int l, int channelCount) const
    {
        for (int c = 0; c < channelCount; ++c)
        {
            const hvvl::BiquadState& s = block->states[c * N + l];
            const double t = 1e-7 * std::max ({ 1.0, std::fabs (s.x1), std::fabs (s.x2) });
            if (! (std::isfinite (s.x1) && std::isfinite (s.x2) && std::isfinite (s.y1) && std::isfinite (s.y2)))
                return false;
            if (! (std::fabs (s.y1 - s.x1) <= t && std::fabs (s.y2 - s.x2) <= t))
                return false;
        }
        return true;
    }

    void rebuildActiveList()
    {
        activeCount = 0;
        pendingCount = 0;
        for (int l = 0; l < sectionCount; ++l)
        {
            if (sectionState[l] != 2)
                activeSections[activeCount++] = (std::uint16_t) l;
            if (sectionState[l] == 1)
                ++pendingCount;
        }
        activeListDirty = false;
    }

    void runCascade (float* const* ptrs, std::size_t channelCount, int offset, int count, int ramp)
    {
        float* shifted[2] = { ptrs[0] + offset, ptrs[1] ? ptrs[1] + offset : nullptr };
        hvvl::FilterBankContext context { block->working, block->states, activeSections,
                                          (std::size_t) activeCount, (std::size_t) N };
        hvvl::biquadCascadeFloat (&context, shifted, channelCount, (std::size_t) count, ramp);
    }

    std::uint8_t sectionState[kSections];
    std::uint16_t activeSections[kSections];
    double inputHistory[kChannels][2];
    std::unique_ptr<Block> block;
};

} // namespace hvk
