// Half-band up- and down-samplers of independent channels side by side, one
// channel in each double lane. The channels' samples are gathered a chunk at
// a time into rows (one row a sample, the channels side by side) through
// four-by-four transposes, the recursions run along the rows, and the rows
// go back the same way. A lane runs one channel's operations in the same
// order, without fused multiply-adds, so every build and every count of
// lanes gives the bits that channel gets alone.

#include "vector/kernels/DoubleLaneBlocks.h"

namespace hvvl
{
namespace HV_ISA_NS
{

namespace
{

constexpr std::size_t kChunk = 32;    // samples per pass through the rows
constexpr std::size_t kMaxLanes = 16; // channels in the rows at once
constexpr int kSections = 3;

// Vectors one loop interleaves: each carries the memory of its sections
// (twelve values up and down, six down alone) in registers.
#if HV_ISA_AVX512
constexpr std::size_t kUpDownVectors = 2;
constexpr std::size_t kDownVectors = 4;
#else
constexpr std::size_t kUpDownVectors = 1;
constexpr std::size_t kDownVectors = 2;
#endif

// Samples [from, from + count) of each of `lanes` arrays and the rows,
// rows[k · lanes + l] for arrays[l][from + k]: into the rows when ToRows,
// back out of them otherwise.
template <bool ToRows, typename Arrays>
void moveRows (Arrays arrays, std::size_t lanes, std::size_t from, std::size_t count, float* rows)
{
    using FL = simd::F<4>;
    auto array = [&] (std::size_t l, std::size_t k)
    {
        return arrays[l] + from + k;
    };
    auto row = [&] (std::size_t k, std::size_t l)
    {
        return rows + k * lanes + l;
    };
    std::size_t l = 0;
    for (; l + 4 <= lanes; l += 4)
    {
        std::size_t k = 0;
        for (; k + 4 <= count; k += 4)
        {
            FL::V r[4];
            for (std::size_t j = 0; j < 4; ++j)
                r[j] = FL::loadu (ToRows ? array (l + j, k) : row (k + j, l));
            FL::transpose (r);
            for (std::size_t j = 0; j < 4; ++j)
                if constexpr (ToRows)
                    FL::storeu (row (k + j, l), r[j]);
                else
                    FL::storeu (array (l + j, k), r[j]);
        }
        for (; k < count; ++k)
            for (std::size_t j = 0; j < 4; ++j)
                if constexpr (ToRows)
                    *row (k, l + j) = *array (l + j, k);
                else
                    *array (l + j, k) = *row (k, l + j);
    }
    for (; l < lanes; ++l)
        for (std::size_t k = 0; k < count; ++k)
            if constexpr (ToRows)
                *row (k, l) = *array (l, k);
            else
                *array (l, k) = *row (k, l);
}

// The section memories of up to kMaxLanes channels, one row per
// [branch][section] (memory[(3·branch + section) · lanes + l]).
struct Memories
{
    double up[2 * kSections * kMaxLanes];
    double down[2 * kSections * kMaxLanes];
};

// One branch's three all-pass sections on Vectors vectors of lanes:
// out = a·x + s, then s = x − a·out.
template <typename L, int Vectors>
struct Branch
{
    using V = typename L::V;
    V a[kSections];
    V state[kSections][Vectors];

    Branch (const double* coefficients, const double* memory, std::size_t lanes, std::size_t first)
    {
        for (int s = 0; s < kSections; ++s)
        {
            a[s] = L::set1 (coefficients[s]);
            for (int v = 0; v < Vectors; ++v)
                state[s][v] = L::loadu (memory + (std::size_t) s * lanes + first + (std::size_t) (v * L::width));
        }
    }

    void save (double* memory, std::size_t lanes, std::size_t first) const
    {
        for (int s = 0; s < kSections; ++s)
            for (int v = 0; v < Vectors; ++v)
                L::storeu (memory + (std::size_t) s * lanes + first + (std::size_t) (v * L::width), state[s][v]);
    }

    V run (int v, V x)
    {
        for (int s = 0; s < kSections; ++s)
        {
            const V y = L::add (L::mul (a[s], x), state[s][v]);
            state[s][v] = L::sub (x, L::mul (a[s], y));
            x = y;
        }
        return x;
    }
};

// Down: branch 0 takes the odd sample, branch 1 the even; 0.5·(b0 + b1).
template <typename L, int Vectors>
typename L::V downPair (Branch<L, Vectors>* down, int v, const float* even, const float* odd)
{
    const auto b0 = down[0].run (v, loadFloatLanes<L> (odd));
    const auto b1 = down[1].run (v, loadFloatLanes<L> (even));
    return L::mul (L::set1 (0.5), L::add (b0, b1));
}

// Up (when Up) from the input rows into the oversampled rows, then down from
// the oversampled rows into the output rows, for m samples of the lanes from
// `first` on.
template <bool Up, typename L, int Vectors>
void runRows (const double* coefficients, Memories& memory, std::size_t lanes, std::size_t first, const float* inRows,
              float* osRows, float* outRows, std::size_t m)
{
    constexpr auto w = (std::size_t) L::width;
    const std::size_t branchRow = (std::size_t) kSections * lanes;
    Branch<L, Vectors> down[2] = { { coefficients, memory.down, lanes, first },
                                   { coefficients + kSections, memory.down + branchRow, lanes, first } };
    if constexpr (Up)
    {
        Branch<L, Vectors> up[2] = { { coefficients, memory.up, lanes, first },
                                     { coefficients + kSections, memory.up + branchRow, lanes, first } };
        for (std::size_t k = 0; k < m; ++k)
            for (int v = 0; v < Vectors; ++v)
            {
                const std::size_t at = first + (std::size_t) v * w;
                float* even = osRows + 2 * k * lanes + at;
                float* odd = even + lanes;
                const auto x = loadFloatLanes<L> (inRows + k * lanes + at);
                storeFloatLanes<L> (even, up[0].run (v, x));
                storeFloatLanes<L> (odd, up[1].run (v, x));
                // Down takes the pair as stored, rounded to float.
                storeFloatLanes<L> (outRows + k * lanes + at, downPair (down, v, even, odd));
            }
        up[0].save (memory.up, lanes, first);
        up[1].save (memory.up + branchRow, lanes, first);
    }
    else
    {
        for (std::size_t k = 0; k < m; ++k)
            for (int v = 0; v < Vectors; ++v)
            {
                const std::size_t at = first + (std::size_t) v * w;
                const float* even = osRows + 2 * k * lanes + at;
                storeFloatLanes<L> (outRows + k * lanes + at, downPair (down, v, even, even + lanes));
            }
    }
    down[0].save (memory.down, lanes, first);
    down[1].save (memory.down + branchRow, lanes, first);
}

// Each channel's memory (6 values, [branch][section]) into the rows and back.
void loadMemories (double* const* states, double* rows, std::size_t lanes)
{
    for (std::size_t l = 0; l < lanes; ++l)
        for (std::size_t i = 0; i < 2 * kSections; ++i)
            rows[i * lanes + l] = states[l][i];
}

void saveMemories (const double* rows, double* const* states, std::size_t lanes)
{
    for (std::size_t l = 0; l < lanes; ++l)
        for (std::size_t i = 0; i < 2 * kSections; ++i)
            states[l][i] = rows[i * lanes + l];
}

// Up (when Up) and down for up to kMaxLanes channels.
template <bool Up>
void halfbandPass (const double* coefficients, double* const* up, double* const* down, const float* const* in,
                   float* const* os, float* const* out, std::size_t lanes, std::size_t n)
{
    Memories memory;
    if constexpr (Up)
        loadMemories (up, memory.up, lanes);
    loadMemories (down, memory.down, lanes);
    float inRows[kChunk * kMaxLanes], osRows[2 * kChunk * kMaxLanes], outRows[kChunk * kMaxLanes];
    for (std::size_t from = 0; from < n; from += kChunk)
    {
        const std::size_t m = std::min (kChunk, n - from);
        if constexpr (Up)
            moveRows<true> (in, lanes, from, m, inRows);
        else
            moveRows<true> (in, lanes, 2 * from, 2 * m, osRows);
        forDoubleLaneBlocks<Up ? kUpDownVectors : kDownVectors> (
            lanes, [&]<typename L, int Vectors> (std::size_t first)
            {
                runRows<Up, L, Vectors> (coefficients, memory, lanes, first, inRows, osRows, outRows, m);
            });
        if constexpr (Up)
            moveRows<false> (os, lanes, 2 * from, 2 * m, osRows);
        moveRows<false> (out, lanes, from, m, outRows);
    }
    if constexpr (Up)
        saveMemories (memory.up, up, lanes);
    saveMemories (memory.down, down, lanes);
}

} // namespace

void halfbandUpDownLanes (const double* coefficients, double* const* up, double* const* down, const float* const* in,
                          float* const* os, float* const* out, std::size_t lanes, std::size_t n)
{
    for (std::size_t l = 0; l < lanes; l += kMaxLanes)
        halfbandPass<true> (coefficients, up + l, down + l, in + l, os + l, out + l, std::min (kMaxLanes, lanes - l), n);
}

void halfbandDownLanes (const double* coefficients, double* const* down, const float* const* in, float* const* out,
                        std::size_t lanes, std::size_t n)
{
    for (std::size_t l = 0; l < lanes; l += kMaxLanes)
        halfbandPass<false> (coefficients, nullptr, down + l, in + l, nullptr, out + l, std::min (kMaxLanes, lanes - l), n);
}

} // namespace HV_ISA_NS
} // namespace hvvl
