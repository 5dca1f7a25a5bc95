// Front end and build selection of the FFT library.

#include "fft/FftBuildSse2.h"
#include "fft/FftFrontEnd.h"
#include "fft/FftIsaSelect.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
using hvfft::IsaEntry;

// Tests how a build is chosen, how its table is validated and cached, and how the front end uses
// it. The choice tests call chooseIsa directly with these entries, an availability mask and an
// optional name. The dispatch tests run resolveIsaTable on a private selector, where the stored
// choice is the entry index plus one and zero means undecided. The last tests use the process-wide
// selector, so the one that forces new choices puts the saved value back, and then drive real
// transforms through handles.
const IsaEntry kEntries[3] = { { "sse2", nullptr, 0 }, { "avx2", nullptr, 0 }, { "avx512", nullptr, 0 } };

TEST (FftIsaChoice, AutomaticChoiceTakesTheHighestAvailableBuild)
{
    // Bit i of the mask marks entry i as available, so 0b011 leaves AVX2 at index 1 as the
    // highest. With no entries at all the result is index 0.
    EXPECT_EQ (hvfft::chooseIsa (kEntries, 3, 0b111, 0, nullptr), 2);
    EXPECT_EQ (hvfft::chooseIsa (kEntries, 3, 0b011, 0, nullptr), 1);
    EXPECT_EQ (hvfft::chooseIsa (kEntries, 3, 0b001, 0, nullptr), 0);
    EXPECT_EQ (hvfft::chooseIsa (kEntries, 3, 0b111, 0, ""), 2);
    EXPECT_EQ (hvfft::chooseIsa (kEntries, 0, 0b111, 0, nullptr), 0);
}

TEST (FftIsaChoice, TranslatedProcessStaysOnSse2UnlessAsked)
{
    // The fourth argument marks a translated process. It overrides the automatic choice even when
    // all three bits are set, but an explicit name still wins.
    EXPECT_EQ (hvfft::chooseIsa (kEntries, 3, 0b111, 1, nullptr), 0);
    EXPECT_EQ (hvfft::chooseIsa (kEntries, 3, 0b011, 1, "avx2"), 1);
}

TEST (FftIsaChoice, RequestedBuildFallsToNearestLowerAvailable)
{
    EXPECT_EQ (hvfft::chooseIsa (kEntries, 3, 0b111, 0, "sse2"), 0);
    EXPECT_EQ (hvfft::chooseIsa (kEntries, 3, 0b111, 0, "avx2"), 1);
    // The search goes downwards from the requested entry: bit 2 is missing in 0b011, so index 1 is
    // taken, and 0b001 leads on to 0. A request for a lower build is not raised to a better one.
    EXPECT_EQ (hvfft::chooseIsa (kEntries, 3, 0b011, 0, "avx512"), 1);
    EXPECT_EQ (hvfft::chooseIsa (kEntries, 3, 0b001, 0, "avx512"), 0);
}

TEST (FftIsaChoice, UnknownOrOverlongNamesMeanAutomatic)
{
    EXPECT_EQ (hvfft::chooseIsa (kEntries, 3, 0b011, 0, "AVX2"), 1);
    EXPECT_EQ (hvfft::chooseIsa (kEntries, 3, 0b111, 0, "neon"), 2);
    // The name is 74 characters long and begins with a valid one. It must not be cut down to a
    // match: the result is 2, the automatic choice, instead of 1. The bounded length stops
    // counting at 64.
    const std::string longName = "avx2" + std::string (70, ' ');
    EXPECT_EQ (hvfft::chooseIsa (kEntries, 3, 0b111, 0, longName.c_str()), 2);
    EXPECT_EQ (hvfft::boundedStrlen64 (longName.c_str()), 64u);
    EXPECT_EQ (hvfft::boundedStrlen64 ("avx2"), 4u);
}

TEST (FftIsaChoice, ManualOnlyBuildsAreNeverChosenAutomatically)
{
    // The last field set to 1 takes AVX-512 out of the automatic choice although its mask bit is
    // set; asking for it by name still yields index 2.
    const IsaEntry entries[3] = { { "sse2", nullptr, 0 }, { "avx2", nullptr, 0 }, { "avx512", nullptr, 1 } };
    EXPECT_EQ (hvfft::chooseIsa (entries, 3, 0b111, 0, nullptr), 1);
    EXPECT_EQ (hvfft::chooseIsa (entries, 3, 0b111, 0, "avx512"), 2);
}

// A dispatcher of our own, so the process-wide choice stays untouched.
const hvfft::FftIsaTable* wrongVersionTable()
{
    // A static copy of the SSE2 table has working functions but its own address, so tests can tell
    // by pointer which table was served. Here the name fits and the version, 13 against the
    // expected 14, does not.
    static hvfft::FftIsaTable t = *hvfft::sse2::getFftTable();
    t.header = { 13, "avx2" };
    return &t;
}
const hvfft::FftIsaTable* wrongNameTable()
{
    // The reverse case: the version fits, but the name lacks the final digit, so a prefix match
    // would not be enough.
    static hvfft::FftIsaTable t = *hvfft::sse2::getFftTable();
    t.header = { 14, "avx" };
    return &t;
}
const hvfft::FftIsaTable* goodAvx2Table()
{
    // Both header fields fit what the test dispatcher expects for slot 1, so this copy is
    // accepted.
    static hvfft::FftIsaTable t = *hvfft::sse2::getFftTable();
    t.header = { 14, "avx2" };
    return &t;
}
const hvfft::FftIsaTable* missingTable() { return nullptr; }
bool yes() { return true; }

// Holds everything one dispatcher needs, with nothing chosen and an empty cache. The selector
// points at entries, and make returns a dispatcher pointing at this object's selector and cache,
// so the object must outlive the dispatcher and stay where it is.
struct TestDispatch
{
    hvfft::IsaEntry entries[3] = { { "sse2", nullptr, 0 }, { "avx2", yes, 0 }, { "avx512", nullptr, 0 } };
    hvfft::IsaSelector selector { entries, 3, "HVFFT_TEST_ISA_CHOICE", nullptr, { 0 } };
    std::atomic<const hvfft::FftIsaTable*> cache[3] = {};
    hvfft::IsaDispatcher make (hvfft::FftTableGetter avx2, hvfft::FftTableGetter avx512)
    {
        // Getter order must follow the order of entries, as one index serves both. The expected
        // version 14 belongs to this test and is independent of the 15 in the library's real
        // tables.
        return { &selector, { hvfft::getFftTableSse2, avx2, avx512 }, 3, 14, cache };
    }
};

TEST (FftIsaDispatch, AcceptsMatchingTableAndCachesIt)
{
    // The variable has to be set before the first resolve, which is when the selector reads it.
    setenv ("HVFFT_TEST_ISA_CHOICE", "avx2", 1);
    TestDispatch d;
    const auto disp = d.make (goodAvx2Table, missingTable);
    EXPECT_EQ (hvfft::resolveIsaTable (&disp), goodAvx2Table());
    // AVX2 is entry 1, stored as 2, while the cache is indexed by the entry itself.
    EXPECT_EQ (d.selector.chosen.load(), 2);
    EXPECT_EQ (d.cache[1].load(), goodAvx2Table());
    // The choice is made once: a later change of the variable has no effect.
    setenv ("HVFFT_TEST_ISA_CHOICE", "sse2", 1);
    EXPECT_EQ (hvfft::resolveIsaTable (&disp), goodAvx2Table());
    unsetenv ("HVFFT_TEST_ISA_CHOICE");
}

TEST (FftIsaDispatch, MismatchedOrMissingTablesFallBackToSse2)
{
    for (auto getter : { wrongVersionTable, wrongNameTable, missingTable })
    {
        setenv ("HVFFT_TEST_ISA_CHOICE", "avx2", 1);
        // A fresh object per getter is needed, because the choice and cached table of the previous
        // round would otherwise be reused.
        TestDispatch d;
        const auto disp = d.make (getter, missingTable);
        EXPECT_EQ (hvfft::resolveIsaTable (&disp), hvfft::sse2::getFftTable());
        // The fallback is stored in the slot of the refused build. The SSE2 table is served
        // although its version is 15, so the fallback is not held to the dispatcher's 14.
        EXPECT_EQ (d.cache[1].load(), hvfft::sse2::getFftTable());
        unsetenv ("HVFFT_TEST_ISA_CHOICE");
    }
}

TEST (FftIsaDispatch, AutomaticChoiceWithoutWideBuildsServesSse2)
{
    TestDispatch d;
    // Must come before the resolve call, since availability is consulted when the choice is made.
    // The choice then records AVX-512 as 3 even though the table served is SSE2: it names the
    // selected entry, not the table found.
    d.entries[2].isAvailable = yes;
    const auto disp = d.make (missingTable, missingTable);
    const auto* table = hvfft::resolveIsaTable (&disp);
    EXPECT_EQ (d.selector.chosen.load(), 3);
    EXPECT_STREQ (table->header.isaName, "sse2");
    EXPECT_EQ (table->header.interfaceVersion, 15u);
}

TEST (FftIsaDispatch, EveryBuildHandsOutItsOwnTable)
{
    const struct
    {
        hvfft::FftTableGetter getter;
        const char* name;
    } builds[] = { { hvfft::getFftTableSse2, "sse2" },
                   { hvfft::getFftTableAvx2, "avx2" },
                   { hvfft::getFftTableAvx512, "avx512" } };
    for (const auto& b : builds)
    {
        const auto* table = b.getter();
        ASSERT_NE (table, nullptr) << b.name;
        EXPECT_STREQ (table->header.isaName, b.name);
        EXPECT_EQ (table->header.interfaceVersion, 15u);
        // The pointer difference gives the row number, so the rows must stay in the dispatcher's
        // getter order.
        EXPECT_EQ (table, hvfft::fftDispatcher.getters[&b - builds]());
    }
}

TEST (FftIsaLevel, FeatureQueriesAgree)
{
    const int level = hvfft::cpuIsaLevel();
    EXPECT_GE (level, 0);
    EXPECT_LE (level, 2);
    // Levels are cumulative: 1 means AVX2, and 2 means AVX-512 with AVX2 included.
    EXPECT_EQ (hvfft::cpuHasAvx2(), level > 0);
    EXPECT_EQ (hvfft::cpuHasAvx512(), level >= 2);
}

TEST (FftIsaLevel, NoProcessIsTranslatedOutsideMacOS)
{
#if defined(__APPLE__)
    GTEST_SKIP() << "whether this process runs translated depends on the Mac it runs on";
#else
    EXPECT_FALSE (hvfft::isTranslatedProcess());
#endif
}

TEST (FftFrontEnd, ServesTheChosenBuildOrSse2WhenItIsMissing)
{
    const auto* table = hvfft::resolveIsaTable (&hvfft::fftDispatcher);
    // Valid only after the resolve above, which replaces the undecided zero; the two assertions
    // guard the array accesses that follow.
    const int index = hvfft::isaSelector.chosen.load() - 1;
    ASSERT_GE (index, 0);
    ASSERT_LT (index, 3);
    const auto* own = hvfft::fftDispatcher.getters[index]();
    EXPECT_STREQ (table->header.isaName, own != nullptr ? hvfft::isaEntries[index].name : "sse2");
    EXPECT_EQ (table->header.interfaceVersion, 15u);
    const auto* sse2 = hvfft::sse2::getFftTable();
    EXPECT_STREQ (sse2->header.isaName, "sse2");
    EXPECT_EQ (sse2->header.interfaceVersion, 15u);
}

// Runs the process's own selector again with the variable set, then puts the
// first choice back.
TEST (FftFrontEnd, EnvironmentVariableSetsTheProcessChoice)
{
    // Resolving first ensures that the saved value is a real choice and not the undecided zero.
    hvfft::resolveIsaTable (&hvfft::fftDispatcher);
    const int saved = hvfft::isaSelector.chosen.load();
    const int level = hvfft::cpuIsaLevel();
    // Expected values are entry index plus one and depend on the CPU. A request for avx512 gives
    // level + 1 because it falls to the best build present: 3, 2 or 1.
    const struct
    {
        const char* value;
        int chosen;
    } cases[] = { { "sse2", 1 }, { "avx2", level >= 1 ? 2 : 1 }, { "avx512", level + 1 }, { "AVX2", level + 1 }, { "", level + 1 }, { nullptr, level + 1 } };
    for (const auto& c : cases)
    {
        if (c.value != nullptr)
            setenv ("HVFFT_ISA", c.value, 1);
        else
            unsetenv ("HVFFT_ISA");
        // Clearing the choice makes the next resolve read the variable again; otherwise the first
        // result would stand for all rows.
        hvfft::isaSelector.chosen = 0;
        const auto* table = hvfft::resolveIsaTable (&hvfft::fftDispatcher);
        EXPECT_EQ (hvfft::isaSelector.chosen.load(), c.chosen) << (c.value ? c.value : "(unset)");
        EXPECT_NE (table, nullptr);
    }
    unsetenv ("HVFFT_ISA");
    hvfft::isaSelector.chosen = saved;
}

TEST (FftFrontEnd, InvalidSizesGiveNullHandles)
{
    // Non-powers of two, sizes under 16 and 1 << 30 are refused at creation, so callers must check
    // the handle for null.
    for (int n : { 8, 0, -16, 48, 12, 15, 1 << 30 })
        EXPECT_EQ (hvfft::createRealFft (n), nullptr) << n;
    hvfft::RealFftHandle* h = hvfft::createRealFft (16);
    ASSERT_NE (h, nullptr);
    EXPECT_EQ (h->size, 16);
    EXPECT_EQ (h->planWord, 16u);
    EXPECT_EQ (h->table, hvfft::resolveIsaTable (&hvfft::fftDispatcher));
    hvfft::destroyRealFft (h);
    hvfft::destroyRealFft (nullptr);
    hvfft::destroyZeroPhaseIfft (nullptr);
}

TEST (FftFrontEnd, ImpulsesThroughTheHandle)
{
    for (int n : { 16, 64, 4096 })
    {
        hvfft::RealFftHandle* h = hvfft::createRealFft (n);
        ASSERT_NE (h, nullptr);
        const size_t count = size_t (n);
        std::vector<float> x (count, 0.0f), re (count / 2 + 1), im (count / 2 + 1), y (count);
        x[0] = 1.0f;
        hvfft::realFftForward (h, x.data(), re.data(), im.data(), nullptr);
        for (size_t k = 0; k <= count / 2; ++k)
        {
            ASSERT_EQ (re[k], 1.0f);
            ASSERT_EQ (im[k], 0.0f);
        }
        hvfft::realFftInverse (h, re.data(), im.data(), y.data(), nullptr);
        // The inverse is unscaled, so the unit impulse returns as n. The tolerance for that sample
        // scales with n, while the other samples are held to an absolute 1e-4.
        EXPECT_NEAR (y[0], float (n), 1e-4 * n);
        for (size_t t = 1; t < count; ++t)
            ASSERT_NEAR (y[t], 0.0f, 1e-4) << t;
        // An impulse at sample 1 gives e^(-2 pi i k / n), which exposes the sign of the exponent
        // and the bin order that the first impulse cannot show. For n = 16 and k = 4 the expected
        // bin is 0 - 1i.
        x[0] = 0.0f;
        x[1] = 1.0f;
        hvfft::realFftForward (h, x.data(), re.data(), im.data(), nullptr);
        for (size_t k = 0; k <= count / 2; ++k)
        {
            ASSERT_NEAR (re[k], std::cos (2 * M_PI * double (k) / n), 1e-6);
            ASSERT_NEAR (im[k], -std::sin (2 * M_PI * double (k) / n), 1e-6);
        }
        hvfft::destroyRealFft (h);
    }
}
} // namespace
