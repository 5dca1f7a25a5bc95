// One-pole level followers of independent signals side by side, one in each
// double lane. A lane runs one follower's sample-by-sample operations in the
// same order, without fused multiply-adds, so every build and every grouping
// of the lanes gives the bits that follower gets alone.

#include "vector/kernels/DoubleLaneBlocks.h"

namespace hvvl
{
namespace HV_ISA_NS
{

namespace
{

template <typename L, int Vectors>
void followBlock (float* levels, double* accumulators, const double* coefficients, const double* floors,
                  std::size_t lanes, std::size_t first, std::size_t n)
{
    using V = typename L::V;
    constexpr std::size_t w = (std::size_t) L::width;
    V acc[Vectors], a[Vectors], rest[Vectors], floor[Vectors];
    for (int v = 0; v < Vectors; ++v)
    {
        const std::size_t at = first + (std::size_t) v * w;
        acc[v] = L::loadu (accumulators + at);
        a[v] = L::loadu (coefficients + at);
        rest[v] = L::sub (L::set1 (1.0), a[v]);
        floor[v] = L::loadu (floors + at);
    }
    for (std::size_t k = 0; k < n; ++k)
        for (int v = 0; v < Vectors; ++v)
        {
            float* p = levels + k * lanes + first + (std::size_t) v * w;
            // max (floor, x) keeps x where the two are unordered, as the
            // comparison x < floor does.
            const V x = L::max (floor[v], loadFloatLanes<L> (p));
            acc[v] = L::add (L::mul (acc[v], a[v]), L::mul (x, rest[v]));
            storeFloatLanes<L> (p, acc[v]);
        }
    for (int v = 0; v < Vectors; ++v)
        L::storeu (accumulators + first + (std::size_t) v * w, acc[v]);
}

} // namespace

void levelFollowLanesDouble (float* levels, double* accumulators, const double* coefficients, const double* floors,
                             std::size_t lanes, std::size_t n)
{
    // The recursion waits on a multiply and an add each sample.
    forDoubleLaneBlocks (lanes, [&]<typename L, int Vectors> (std::size_t first)
                         {
                             followBlock<L, Vectors> (levels, accumulators, coefficients, floors, lanes, first, n);
                         });
}

} // namespace HV_ISA_NS
} // namespace hvvl
