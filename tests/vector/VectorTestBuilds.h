#pragma once
// The builds of the vector library, so that every kernel test covers each of
// them (the wide builds agree with the SSE2 build up to rounding). Every
// build is a test parameter; a build the processor lacks skips by name, so
// a missing build shows in the results instead of vanishing from them.

#include "vector/hvvl.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace hvvl::test
{
// The same value down to the bit (NaN payloads and signed zeros included).
template <typename T>
bool sameBits (T a, T b)
{
    return std::memcmp (&a, &b, sizeof (T)) == 0;
}

struct BuildTables
{
    std::string name;
    const BasicIsaTable* basic;
    const ComplexMacIsaTable* complexMac;
    const BiquadIsaTable* biquad;
    const ShapeIsaTable* shape;
    bool available; // the processor runs it and the library has it

    // The SSE2 build follows the specified rounding exactly; the wide builds
    // agree up to rounding (fused multiply-add).
    bool exact() const { return name == "sse2"; }
    // Ramped biquad chains end with a group of three sections, not a single.
    bool rampedTriples() const { return name == "avx512"; }
};

inline void PrintTo (const BuildTables& build, std::ostream* os)
{
    *os << build.name;
}

// Every build; available says whether this processor and library run it.
inline std::vector<BuildTables> allBuilds()
{
    using Getter = const IsaTableHeader* (*) ();
    const Getter basic[] = { &getBasicTableSse2, &getBasicTableAvx2, &getBasicTableAvx512 };
    const Getter complexMac[] = { &getComplexMacTableSse2, &getComplexMacTableAvx2, &getComplexMacTableAvx512 };
    const Getter biquad[] = { &getBiquadTableSse2, &getBiquadTableAvx2, &getBiquadTableAvx512 };
    const Getter shape[] = { &getShapeTableSse2, &getShapeTableAvx2, &getShapeTableAvx512 };
    std::vector<BuildTables> builds;
    for (int i = 0; i < kIsaBuildCount; ++i)
    {
        const IsaEntry& entry = isaEntries[i];
        const IsaTableHeader* header = basic[i]();
        // A table whose name differs is another build's: this one is not part of the library.
        const bool inLibrary = header != nullptr && std::string (header->isaName) == entry.name;
        const bool onProcessor = entry.isAvailable == nullptr || entry.isAvailable();
        builds.push_back ({ entry.name, reinterpret_cast<const BasicIsaTable*> (header),
                            reinterpret_cast<const ComplexMacIsaTable*> (complexMac[i]()),
                            reinterpret_cast<const BiquadIsaTable*> (biquad[i]()),
                            reinterpret_cast<const ShapeIsaTable*> (shape[i]()), inLibrary && onProcessor });
    }
    return builds;
}

// The builds this processor and library run.
inline std::vector<BuildTables> runnableBuilds()
{
    std::vector<BuildTables> builds;
    for (const auto& b : allBuilds())
        if (b.available)
            builds.push_back (b);
    return builds;
}

// Fixture of the tests run once per build: a build that cannot run here skips.
class PerBuild : public testing::TestWithParam<BuildTables>
{
protected:
    void SetUp() override
    {
        if (! GetParam().available)
            GTEST_SKIP() << GetParam().name << " is not supported by this CPU";
    }
};

inline std::string buildName (const testing::TestParamInfo<BuildTables>& info)
{
    return info.param.name;
}

// Sizes that cover every remainder of the vector widths.
inline const std::vector<std::size_t>& kernelSizes()
{
    static const std::vector<std::size_t> sizes = { 0, 1, 3, 4, 5, 17, 1024 };
    return sizes;
}

} // namespace hvvl::test
