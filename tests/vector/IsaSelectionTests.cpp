/*
 * Checks how one of the builds sse2, avx2 and avx512 is picked and how its function table is
 * found. The tests work outwards: feature bits give a level, a mask and a name give an index, a
 * selector with fake probes adds the environment variable, a dispatcher adds tables, caching and
 * fallback, and the library's own selector comes last. chooseIsa and chosenIsaIndex give an index
 * from 0, while selector.chosen stores that index plus one and keeps 0 for "not chosen yet". The
 * fake processor, the environment and the library's selector outlive a single test, so the
 * fixtures reset or restore them.
 */
#include "vector/hvvl.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace hvvl
{
namespace
{

// ---- processor level ---------------------------------------------------------

constexpr std::uint32_t kOsxsave = 1u << 27, kAvx = 1u << 28, kFma = 1u << 12;
// These masks and those on the next line are bits of EBX from CPUID leaf 7; the ones above are
// bits of ECX from leaf 1.
constexpr std::uint32_t kAvx2 = 1u << 5, kBmi2 = 1u << 8;
constexpr std::uint32_t kF = 1u << 16, kDq = 1u << 17, kBw = 1u << 30, kVl = 1u << 31;
// XCR0 bits the operating system must have enabled: 0x7 is x87, SSE and AVX state, and 0xE7 adds
// bits 5 to 7 for the AVX-512 mask and ZMM registers.
constexpr std::uint64_t kAvxState = 0x7, kZmmState = 0xE7;

// One processor as CPUID and XCR0 describe it, with the level expected: 0 for sse2, 1 for avx2, 2
// for avx512.
struct LevelCase
{
    const char* what;
    std::uint32_t maxLeaf, ecx, ebx;
    std::uint64_t xcr0;
    int level;
};

TEST (IsaSelection, ProcessorLevelFromFeatureBits)
{
    const std::uint32_t ecx = kOsxsave | kAvx | kFma;
    const std::uint32_t ebx2 = kAvx2 | kBmi2;
    const std::uint32_t ebx512 = ebx2 | kF | kDq | kBw | kVl;
    // Apart from the baseline, the rows start from a full processor and mostly take one thing
    // away, so a failing row points at one check. Losing something AVX2 needs gives 0 even with
    // all AVX-512 bits set; losing something only AVX-512 needs gives 1. With maxLeaf 6 the leaf 7
    // bits must be ignored, although they are passed in.
    const LevelCase cases[] = {
        { "baseline", 1, 0, 0, 0, 0 },
        { "full AVX-512", 7, ecx, ebx512, kZmmState, 2 },
        { "AVX2 only", 7, ecx, ebx2, kAvxState, 1 },
        { "no OSXSAVE", 7, ecx & ~kOsxsave, ebx512, kZmmState, 0 },
        { "OS does not save AVX state", 7, ecx, ebx512, 0x3, 0 },
        { "no AVX bit", 7, ecx & ~kAvx, ebx512, kZmmState, 0 },
        { "no FMA", 7, ecx & ~kFma, ebx512, kZmmState, 0 },
        { "no BMI2", 7, ecx, ebx512 & ~kBmi2, kZmmState, 0 },
        { "leaf 7 missing", 6, ecx, ebx512, kZmmState, 0 },
        { "OS does not save ZMM state", 7, ecx, ebx512, kAvxState, 1 },
        { "no AVX-512 BW", 7, ecx, ebx512 & ~kBw, kZmmState, 1 },
        { "no AVX-512 DQ", 7, ecx, ebx512 & ~kDq, kZmmState, 1 },
        { "no AVX-512 VL", 7, ecx, ebx512 & ~kVl, kZmmState, 1 },
        { "no AVX-512 F", 7, ecx, ebx512 & ~kF, kZmmState, 1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (isaLevelFromCpuid (c.maxLeaf, c.ecx, c.ebx, c.xcr0), c.level) << c.what;
}

TEST (IsaSelection, ThisProcessorIsConsistent)
{
    // The right answer depends on the machine, so only its range and its agreement with the two
    // yes-or-no functions are checked.
    const int level = cpuIsaLevel();
    EXPECT_GE (level, 0);
    EXPECT_LE (level, 2);
    EXPECT_EQ (cpuHasAvx2(), level > 0);
    EXPECT_EQ (cpuHasAvx512(), level >= 2);
}

TEST (IsaSelection, NoProcessIsTranslatedOutsideMacOS)
{
#if defined(__APPLE__)
    GTEST_SKIP() << "whether this process runs translated depends on the Mac it runs on";
#else
    EXPECT_FALSE (isTranslatedProcess());
#endif
}

// ---- names ---------------------------------------------------------------------

TEST (IsaSelection, BoundedStrlenStopsAt64)
{
    EXPECT_EQ (boundedStrlen64 (""), 0u);
    EXPECT_EQ (boundedStrlen64 ("avx2"), 4u);
    // One below the limit, on it and beyond it. The last two both give 64, so a result of 64 means
    // "64 or more" and not an exact length.
    const std::string s63 (63, 'x'), s64 (64, 'x'), s100 (100, 'x');
    EXPECT_EQ (boundedStrlen64 (s63.c_str()), 63u);
    EXPECT_EQ (boundedStrlen64 (s64.c_str()), 64u);
    EXPECT_EQ (boundedStrlen64 (s100.c_str()), 64u);
}

// ---- choice rule ---------------------------------------------------------------

const IsaEntry kEntries[3] = { { "sse2", nullptr, 0 }, { "avx2", nullptr, 0 }, { "avx512", nullptr, 0 } };

// Bit i of mask says that entry i can run, a null requested means that no name was asked for, and
// expected is an index into the entries.
struct ChoiceCase
{
    std::uint32_t mask;
    int translated;
    const char* requested;
    int expected;
};

TEST (IsaSelection, ChoiceRule)
{
    // Exactly 64 characters, the count at which boundedStrlen64 stops. It must not pass for avx2:
    // the row expects the automatic choice 2, not 1.
    const std::string longName = "avx2" + std::string (60, ' ');
    // With no name the highest available entry wins, so mask 0b011 gives 1. A known name that
    // cannot run goes to the nearest lower entry that can: avx512 with 0b001 gives 0. Wrong case,
    // a prefix or a longer name counts as no request. Translation brings only the automatic choice
    // down to 0; avx2 asked for by name still gives 1.
    const ChoiceCase cases[] = {
        { 0b111, 0, nullptr, 2 },
        { 0b011, 0, nullptr, 1 },
        { 0b001, 0, nullptr, 0 },
        { 0b111, 1, nullptr, 0 },
        { 0b111, 0, "", 2 },
        { 0b111, 0, "sse2", 0 },
        { 0b111, 0, "avx2", 1 },
        { 0b011, 0, "avx512", 1 },
        { 0b001, 0, "avx512", 0 },
        { 0b001, 0, "avx2", 0 },
        { 0b111, 1, "avx2", 1 },
        { 0b111, 0, "AVX2", 2 },
        { 0b111, 0, "avx", 2 },
        { 0b111, 0, "avx5120", 2 },
        { 0b011, 1, "garbage", 0 },
        { 0b111, 0, longName.c_str(), 2 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (chooseIsa (kEntries, 3, c.mask, c.translated, c.requested), c.expected)
            << "mask " << c.mask << " translated " << c.translated << " requested "
            << (c.requested ? c.requested : "(null)");
    // The count bounds the search, not the array: with a count of 0 the result is 0.
    EXPECT_EQ (chooseIsa (kEntries, 0, 0, 0, "sse2"), 0);
}

TEST (IsaSelection, ManualOnlyBuildIsChosenOnlyByName)
{
    // A 1 in the third field makes an entry manual only. The automatic choice passes over avx512
    // although its mask bit is set, and only its name selects it.
    const IsaEntry entries[3] = { { "sse2", nullptr, 0 }, { "avx2", nullptr, 0 }, { "avx512", nullptr, 1 } };
    EXPECT_EQ (chooseIsa (entries, 3, 0b111, 0, nullptr), 1);
    EXPECT_EQ (chooseIsa (entries, 3, 0b111, 0, "avx512"), 2);
    // Bit 2 is clear, so the search goes down from avx512. Entry 1 can run but is manual only and
    // was not the one named, which leaves entry 0.
    const IsaEntry skipping[3] = { { "sse2", nullptr, 0 }, { "avx2", nullptr, 1 }, { "avx512", nullptr, 0 } };
    EXPECT_EQ (chooseIsa (skipping, 3, 0b011, 0, "avx512"), 0); // unavailable: nearest lower automatic
    // An entry may have a null name, and a search by name has to get past it.
    const IsaEntry unnamed[2] = { { "sse2", nullptr, 0 }, { nullptr, nullptr, 0 } };
    EXPECT_EQ (chooseIsa (unnamed, 2, 0b11, 0, "sse2"), 0);
}

// ---- selection through a selector of our own (the seam for HVVL_ISA) ----------

int fakeLevel = 0;
// The probes take no argument, so the fake processor has to live in globals, this flag and
// fakeLevel, which FakeSelector::SetUp resets before each test.
bool fakeTranslated = false;
bool fakeHasAvx2() { return fakeLevel > 0; }
bool fakeHasAvx512() { return fakeLevel >= 2; }
bool fakeProbe() { return fakeTranslated; }

// A name of its own keeps these tests independent of an HVVL_ISA set for the whole run.
constexpr const char* kTestVar = "HVVL_ISA_SELECTION_TEST";

// Gives each test a three-entry selector on a fake processor of level 2, untranslated and with the
// variable unset. GoogleTest makes a new fixture object for each test, so chosen starts at 0 again
// without help; the globals and the environment do not.
class FakeSelector : public testing::Test
{
protected:
    void SetUp() override
    {
        unsetenv (kTestVar);
        fakeLevel = 2;
        fakeTranslated = false;
    }
    void TearDown() override { unsetenv (kTestVar); }

    // Sets or clears the variable, makes the choice again and returns its index from 0. A null
    // name makes setIsaSelection read the variable anew even after an earlier choice, so one
    // selector can serve a whole table of cases.
    int chooseWithVariable (const char* value)
    {
        if (value)
            setenv (kTestVar, value, 1);
        else
            unsetenv (kTestVar);
        EXPECT_EQ (setIsaSelection (&selector, nullptr), 0);
        return selector.chosen.load() - 1;
    }

    // The null probe of sse2 means there is nothing to check, so it remains the choice at level 0.
    IsaEntry entries[3] = { { "sse2", nullptr, 0 }, { "avx2", &fakeHasAvx2, 0 }, { "avx512", &fakeHasAvx512, 0 } };
    IsaSelector selector = { entries, 3, kTestVar, &fakeProbe, { 0 } };
};

// A null value leaves the variable unset; expected is the index from 0, not the stored number.
struct VariableCase
{
    int level;
    bool translated;
    const char* value;
    int expected;
};

TEST_F (FakeSelector, EnvironmentVariable)
{
    const std::string tooLong = "avx2" + std::string (70, 'x');
    // The choice rule again, but with the mask built from the probes: level 1 makes sse2 and avx2
    // available, so a request for avx512 gives 1. Unknown names fall back to the automatic choice,
    // which makes tooLong give 2 although it begins with avx2.
    const VariableCase cases[] = {
        { 2, false, nullptr, 2 },
        { 1, false, nullptr, 1 },
        { 0, false, nullptr, 0 },
        { 2, true, nullptr, 0 },
        { 2, false, "sse2", 0 },
        { 2, false, "avx2", 1 },
        { 2, false, "avx512", 2 },
        { 1, false, "avx512", 1 },
        { 0, false, "avx512", 0 },
        { 0, false, "avx2", 0 },
        { 2, true, "avx2", 1 },
        { 2, false, "AVX2", 2 },
        { 2, false, "avx", 2 },
        { 1, false, "garbage", 1 },
        { 2, false, "", 2 },
        { 2, false, tooLong.c_str(), 2 },
    };
    for (const auto& c : cases)
    {
        fakeLevel = c.level;
        fakeTranslated = c.translated;
        EXPECT_EQ (chooseWithVariable (c.value), c.expected)
            << "level " << c.level << " translated " << c.translated << " HVVL_ISA=" << (c.value ? c.value : "(unset)");
    }
}

TEST_F (FakeSelector, ForcedNameIgnoresTheVariable)
{
    // The variable asks for sse2, so the stored 2 (avx2, index 1 plus one) can only come from the
    // name passed in.
    setenv (kTestVar, "sse2", 1);
    EXPECT_EQ (setIsaSelection (&selector, "avx2"), 0);
    EXPECT_EQ (selector.chosen.load(), 2);
    fakeLevel = 0;
    // avx512 is a known name even where it cannot run, so the call reports success with 0 and
    // settles on sse2, stored as 1.
    EXPECT_EQ (setIsaSelection (&selector, "avx512"), 0);
    EXPECT_EQ (selector.chosen.load(), 1);
}

TEST_F (FakeSelector, UnknownNameLeavesTheChoice)
{
    EXPECT_EQ (setIsaSelection (&selector, "avx2"), 0);
    // A return of 1 reports a name that matches no entry. Unlike an unknown name in the variable,
    // it does not lead to an automatic choice: the stored 2 has to survive all these calls.
    EXPECT_EQ (setIsaSelection (&selector, "neon"), 1);
    EXPECT_EQ (setIsaSelection (&selector, "AVX512"), 1);
    EXPECT_EQ (setIsaSelection (&selector, ""), 1);
    EXPECT_EQ (selector.chosen.load(), 2);
    // The entries do contain sse2, but a count of 0 hides them, so the name is unknown here.
    IsaSelector empty = { entries, 0, nullptr, nullptr, { 0 } };
    EXPECT_EQ (setIsaSelection (&empty, "sse2"), 1);
}

// A variable that asks for a build the processor cannot run gets the nearest
// lower one, and the first choice says so on stderr, once.
TEST_F (FakeSelector, FirstChoiceSaysOnceWhenTheForcedBuildCannotRun)
{
    // message is the whole expected stderr text. Only a known name that cannot run is reported;
    // neon matches no entry, so it falls back to the automatic choice in silence.
    const struct
    {
        int level;
        const char* value;
        int expected;
        const char* message; // null: nothing on stderr
    } cases[] = {
        { 1, "avx512", 1, "HVVL_ISA_SELECTION_TEST=avx512: this processor cannot run the avx512 build; the avx2 build runs instead\n" },
        { 0, "avx2", 0, "HVVL_ISA_SELECTION_TEST=avx2: this processor cannot run the avx2 build; the sse2 build runs instead\n" },
        { 2, "avx512", 2, nullptr },
        { 1, "avx2", 1, nullptr },
        { 1, nullptr, 1, nullptr },
        { 1, "neon", 1, nullptr },
    };
    for (const auto& c : cases)
    {
        fakeLevel = c.level;
        if (c.value)
            setenv (kTestVar, c.value, 1);
        else
            unsetenv (kTestVar);
        // Only a first choice can print the message, so each case has to return to "not chosen";
        // otherwise chosenIsaIndex would go on using the choice of the case before.
        selector.chosen.store (0);
        testing::internal::CaptureStderr();
        EXPECT_EQ (hvsimd::chosenIsaIndex (&selector), c.expected);
        // The second call finds the choice already made. Were it to report again, the captured
        // text would hold the message twice and the comparison below would fail.
        EXPECT_EQ (hvsimd::chosenIsaIndex (&selector), c.expected);
        EXPECT_EQ (setIsaSelection (&selector, nullptr), 0); // a later automatic choice is silent
        EXPECT_EQ (testing::internal::GetCapturedStderr(), c.message ? c.message : "")
            << "level " << c.level << " variable " << (c.value ? c.value : "(unset)");
        EXPECT_STREQ (hvsimd::chosenIsaName (&selector), entries[c.expected].name);
    }
}

// ---- resolving tables ---------------------------------------------------------

const IsaTableHeader kSse2 = { kIsaInterfaceVersion, "sse2" };
const IsaTableHeader kAvx2Header = { kIsaInterfaceVersion, "avx2" };
// This header and the two after it each break one rule: the interface version, a name that is not
// that of its slot, and a null name. The version case works only while kIsaInterfaceVersion is not
// 7.
const IsaTableHeader kAvx2WrongVersion = { 7, "avx2" };
const IsaTableHeader kAvx512Misnamed = { kIsaInterfaceVersion, "avx2" };
const IsaTableHeader kAvx512NoName = { kIsaInterfaceVersion, nullptr };
// Counts the calls of each getter, to show when the cache was used. The two pointers below are
// what the wide getters return, so a test can replace a table or, with null, take the build away.
int getterCalls[3];
const IsaTableHeader* avx2Table = &kAvx2Header;
const IsaTableHeader* avx512Table = nullptr;
const IsaTableHeader* getSse2()
{
    ++getterCalls[0];
    return &kSse2;
}
const IsaTableHeader* getAvx2()
{
    ++getterCalls[1];
    return avx2Table;
}
const IsaTableHeader* getAvx512()
{
    ++getterCalls[2];
    return avx512Table;
}
// In the order of the selector's entries, since one index picks the entry, the getter and the
// cache slot.
const IsaTableGetter kGetters[3] = { &getSse2, &getAvx2, &getAvx512 };

class FakeDispatcher : public FakeSelector
{
protected:
    void SetUp() override
    {
        // This override replaces the base version, so without the call the fake level and the
        // variable would stay as the previous test left them.
        FakeSelector::SetUp();
        for (auto& c : cache)
            c.store (nullptr);
        for (int& n : getterCalls)
            n = 0;
        avx2Table = &kAvx2Header;
        avx512Table = nullptr;
    }
    // Slot i keeps the table resolved for choice i, which can be the table of a lower build; null
    // means not resolved yet.
    std::atomic<const IsaTableHeader*> cache[3] = {};
    const IsaDispatcher dispatcher = { &selector, kGetters, 3, kIsaInterfaceVersion, cache };
};

TEST_F (FakeDispatcher, FirstUseChoosesAndCaches)
{
    fakeLevel = 1;
    // Resolving makes the choice itself when there is none: level 1 picks index 1, stored as 2.
    EXPECT_EQ (selector.chosen.load(), 0);
    EXPECT_EQ (resolveIsaTable (&dispatcher), &kAvx2Header);
    EXPECT_EQ (selector.chosen.load(), 2);
    EXPECT_EQ (resolveIsaTable (&dispatcher), &kAvx2Header);
    EXPECT_EQ (getterCalls[1], 1); // cached after the first time
    EXPECT_EQ (cache[1].load(), &kAvx2Header);
}

TEST_F (FakeDispatcher, MissingBuildFallsToTheNextLowerOne)
{
    // Level 2 chooses avx512, whose getter gives no table yet.
    EXPECT_EQ (resolveIsaTable (&dispatcher), &kAvx2Header);
    // The choice stays avx512 (index 2, stored as 3) while the avx2 table serves it. The table is
    // cached under the choice, in slot 2, not under the build it came from.
    EXPECT_EQ (selector.chosen.load(), 3);
    EXPECT_EQ (cache[2].load(), &kAvx2Header);
    avx2Table = nullptr;
    // Without this the cached avx2 table would be returned and the getters would not be asked
    // again.
    cache[2].store (nullptr);
    EXPECT_EQ (resolveIsaTable (&dispatcher), &kSse2);
}

TEST_F (FakeDispatcher, RefusedTableFallsToSse2)
{
    // A refused table is not treated like a missing one: avx2Table is valid here, yet the result
    // is sse2 and not the next lower build.
    const IsaTableHeader* refused[] = { &kAvx512Misnamed, &kAvx512NoName };
    for (const IsaTableHeader* table : refused)
    {
        avx512Table = table;
        // The first refusal leaves kSse2 in slot 2, so without clearing it the second header would
        // not be looked at.
        cache[2].store (nullptr);
        EXPECT_EQ (resolveIsaTable (&dispatcher), &kSse2);
        EXPECT_EQ (cache[2].load(), &kSse2);
    }
    fakeLevel = 1;
    // The choice is still avx512 from the calls above; a new fakeLevel takes effect only when the
    // choice is made again. Slot 1 is still null, so the table with the wrong version does get
    // examined.
    setIsaSelection (&selector, nullptr);
    avx2Table = &kAvx2WrongVersion;
    EXPECT_EQ (resolveIsaTable (&dispatcher), &kSse2);
}

TEST_F (FakeDispatcher, ChangedChoiceKeepsOtherCachedTables)
{
    setIsaSelection (&selector, "avx2");
    EXPECT_EQ (resolveIsaTable (&dispatcher), &kAvx2Header);
    // Each choice has its own slot, so changing the choice needs no clearing and the avx2 table is
    // ready if it is chosen again.
    setIsaSelection (&selector, "sse2");
    EXPECT_EQ (resolveIsaTable (&dispatcher), &kSse2);
    EXPECT_EQ (cache[1].load(), &kAvx2Header);
}

// ---- the library's own selector -------------------------------------------------

class LibrarySelection : public testing::Test
{
protected:
    void SetUp() override
    {
        saved = isaSelector.chosen.load();
        // An HVVL_ISA set from outside would otherwise steer the choices made with a null name.
        unsetenv ("HVVL_ISA");
    }
    void TearDown() override
    {
        unsetenv ("HVVL_ISA");
        // Written back directly and not through selectIsa, so that a saved 0, no choice yet, can
        // be restored too.
        isaSelector.chosen.store (saved);
    }
    int saved = 0;
};

TEST_F (LibrarySelection, EntriesAndSelector)
{
    EXPECT_STREQ (isaEntries[0].name, "sse2");
    EXPECT_EQ (isaEntries[0].isAvailable, nullptr);
    EXPECT_STREQ (isaEntries[1].name, "avx2");
    EXPECT_STREQ (isaEntries[2].name, "avx512");
    EXPECT_EQ (isaSelector.count, 3);
    EXPECT_STREQ (isaSelector.envVarName, "HVVL_ISA");
}

TEST_F (LibrarySelection, SelectIsaByName)
{
    EXPECT_EQ (selectIsa ("sse2"), 0);
    EXPECT_EQ (isaSelector.chosen.load(), 1);
    EXPECT_STREQ (basicTable()->header.isaName, "sse2");
    EXPECT_EQ (selectIsa ("bogus"), 1);
    EXPECT_EQ (isaSelector.chosen.load(), 1);
    EXPECT_EQ (selectIsa ("avx512"), 0);
    // The name gives the widest build this processor can run: at level 1 that is avx2, stored as 1
    // + 1 = 2.
    EXPECT_EQ (isaSelector.chosen.load(), 1 + cpuIsaLevel());
}

TEST_F (LibrarySelection, NullNameReadsTheVariableAgain)
{
    setenv ("HVVL_ISA", "sse2", 1);
    EXPECT_EQ (selectIsa (nullptr), 0);
    EXPECT_EQ (isaSelector.chosen.load(), 1);
    setenv ("HVVL_ISA", "garbage", 1);
    // An unknown name in the variable is ignored and the call still succeeds, whereas the same
    // kind of name passed as an argument returns 1.
    EXPECT_EQ (selectIsa (nullptr), 0);
    EXPECT_EQ (isaSelector.chosen.load(), 1 + cpuIsaLevel());
}

TEST_F (LibrarySelection, EveryChoiceResolvesToAValidTable)
{
    for (const char* name : { "sse2", "avx2", "avx512" })
    {
        ASSERT_EQ (selectIsa (name), 0);
        const BasicIsaTable* table = basicTable();
        ASSERT_NE (table, nullptr);
        EXPECT_EQ (table->header.interfaceVersion, kIsaInterfaceVersion);
        // The build itself, or a lower one while a wide build is not in the library.
        const std::string got = table->header.isaName;
        EXPECT_TRUE (got == "sse2" || got == "avx2" || got == "avx512") << got;
        // Five floats do not divide into vectors of four or eight, so a remainder is worked too.
        // The first result is 0.75 * 1 + 0.25 * 5 = 2, whichever build was named.
        float a[5] = { 1, 2, 3, 4, 5 }, b[5] = { 5, 4, 3, 2, 1 }, out[5];
        crossfadeFloat (a, b, out, 5, 0.25f);
        for (int i = 0; i < 5; ++i)
            EXPECT_FLOAT_EQ (out[i], 0.75f * a[i] + 0.25f * b[i]) << name;
    }
}

// Every build is part of the library: a name this processor can run selects
// exactly that build's tables, and a wider name falls to the widest it can.
TEST_F (LibrarySelection, NamedBuildRunsWhereTheProcessorHasIt)
{
    const char* names[] = { "sse2", "avx2", "avx512" };
    for (int level = 0; level < 3; ++level)
    {
        ASSERT_EQ (selectIsa (names[level]), 0);
        // The lower of the level asked for and the processor's own: asking for avx512 on a level 1
        // processor expects avx2.
        const int expected = level <= cpuIsaLevel() ? level : cpuIsaLevel();
        EXPECT_STREQ (basicTable()->header.isaName, names[expected]);
        // The four tables are fetched by separate functions but have to follow the one shared
        // choice, so a mix of builds fails here.
        EXPECT_STREQ (complexMacTable()->header.isaName, names[expected]);
        EXPECT_STREQ (biquadTable()->header.isaName, names[expected]);
        EXPECT_STREQ (shapeTable()->header.isaName, names[expected]);
    }
}

} // namespace
} // namespace hvvl
