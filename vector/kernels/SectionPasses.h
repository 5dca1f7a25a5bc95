#pragma once
// Grouping of filter sections into passes of at most 16 for the response
// kernels of one build: a pass applies a small table of prepared sections to
// every point, so each point's running result stays in registers.

#ifndef HV_ISA_NS
#error "compile this build's sources through hvk_add_isa_objects"
#endif

#include <cstddef>

namespace hvvl
{
namespace HV_ISA_NS
{

constexpr std::size_t kSectionsPerPass = 16;

// Walks the sections in order; skip(section) leaves one out (it does not
// count toward the 16), prepare(section) makes its table entry, and
// apply(table, count) runs each full table and the last partial one. An
// empty last table is not applied.
template <typename Entry, typename Section, typename Skip, typename Prepare, typename Apply>
void forEachSectionPass (const Section* sections, std::size_t sectionCount, Skip&& skip, Prepare&& prepare,
                         Apply&& apply)
{
    Entry table[kSectionsPerPass];
    std::size_t used = 0;
    for (std::size_t s = 0; s < sectionCount; ++s)
    {
        if (skip (sections[s]))
            continue;
        table[used++] = prepare (sections[s]);
        if (used == kSectionsPerPass)
        {
            apply (static_cast<const Entry*> (table), used);
            used = 0;
        }
    }
    if (used > 0)
        apply (static_cast<const Entry*> (table), used);
}

} // namespace HV_ISA_NS
} // namespace hvvl
