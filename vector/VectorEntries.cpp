// Public entries: a fast path that jumps straight into the cached table of
// the chosen build, and an out-of-line slow path that resolves it first.

#include "vector/hvvl.h"

#include <atomic>

namespace hvvl
{

namespace
{

// Slot i belongs to build i, in the order of basicGetters. Static storage starts out null, and a
// null slot sends an entry to its slow path, so a call made before the table is resolved still
// finds a defined state. The slots are atomic because entries on several threads may read one
// while it is being stored.
std::atomic<const IsaTableHeader*> basicCache[kIsaBuildCount] = {};
// A cache per table kind is needed because the slot type is the bare header: nothing in the types
// would show that a slot held a table of another kind.
std::atomic<const IsaTableHeader*> complexMacCache[kIsaBuildCount] = {};
std::atomic<const IsaTableHeader*> biquadCache[kIsaBuildCount] = {};
std::atomic<const IsaTableHeader*> shapeCache[kIsaBuildCount] = {};

// The order SSE2, AVX2, AVX-512 has to match the selector's number minus one: a chosen value of 2
// means index 1, the AVX2 slot. A further build needs an entry here, in the three sibling arrays
// and in the bound inside cachedTable; raising kIsaBuildCount alone would leave null getters at
// the end.
const IsaTableGetter basicGetters[kIsaBuildCount] = { &getBasicTableSse2, &getBasicTableAvx2,
                                                      &getBasicTableAvx512 };
const IsaTableGetter complexMacGetters[kIsaBuildCount] = { &getComplexMacTableSse2, &getComplexMacTableAvx2,
                                                           &getComplexMacTableAvx512 };
const IsaTableGetter biquadGetters[kIsaBuildCount] = { &getBiquadTableSse2, &getBiquadTableAvx2,
                                                       &getBiquadTableAvx512 };
const IsaTableGetter shapeGetters[kIsaBuildCount] = { &getShapeTableSse2, &getShapeTableAvx2, &getShapeTableAvx512 };

// The chosen build's cached table, or null when the slow path must run.
template <typename Table>
inline const Table* cachedTable (const std::atomic<const IsaTableHeader*>* cache)
{
    // The subtraction is done in unsigned arithmetic so that one comparison covers both ends of
    // the range. Chosen values 1, 2 and 3 become 0, 1 and 2, while 0 wraps round to the largest
    // unsigned value and fails the test below.
    const unsigned index = static_cast<unsigned> (isaSelector.chosen.load (std::memory_order_relaxed)) - 1u;
    // The bound is the last valid cache index, written out by hand rather than taken from
    // kIsaBuildCount. The array access below has no other check.
    if (index > 2u)
        return nullptr;
    // Valid because header is the first member of the table, and because the caller names the
    // table type that belongs to this cache; a mismatched pair would compile and then call through
    // wrong offsets. Relaxed order is enough since the tables are constant data, so no other write
    // has to become visible with the pointer. Reading an outdated null merely costs one more trip
    // through the slow path.
    return reinterpret_cast<const Table*> (cache[index].load (std::memory_order_relaxed));
}

// Drops the table type so that getters of all four kinds fit the one IsaTableGetter signature;
// cachedTable puts the type back later. Null is passed through as null, because forming the
// address of a member through a null pointer is undefined.
template <typename Table>
const IsaTableHeader* headerOf (const Table* table)
{
    return table != nullptr ? &table->header : nullptr;
}

} // namespace

// All four dispatchers point at the same isaSelector, so a choice of build applies to the four
// table kinds alike, while the getters and the cache are separate for each kind. Getters and cache
// must be of the same kind, as the public entries cast whatever they find in that cache.
const IsaDispatcher basicDispatcher = { &isaSelector, basicGetters, kIsaBuildCount, kIsaInterfaceVersion,
                                        basicCache };
const IsaDispatcher complexMacDispatcher = { &isaSelector, complexMacGetters, kIsaBuildCount,
                                             kIsaInterfaceVersion, complexMacCache };
const IsaDispatcher biquadDispatcher = { &isaSelector, biquadGetters, kIsaBuildCount, kIsaInterfaceVersion,
                                         biquadCache };
const IsaDispatcher shapeDispatcher = { &isaSelector, shapeGetters, kIsaBuildCount, kIsaInterfaceVersion,
                                        shapeCache };

// ---- front-end getters ----------------------------------------------------
// A wide build that is not compiled into the library gives no table.

#if HVVL_HAVE_AVX2
#define HVVL_FORWARD_AVX2(getter) return headerOf (avx2::getter())
#else
// The argument is dropped, so avx2::getter is not named and the linker needs no definition of it.
// The macro contains the return itself and leaves the semicolon to the place of use. An undefined
// HVVL_HAVE_AVX2 counts as 0 in the condition and ends up here too.
#define HVVL_FORWARD_AVX2(getter) return nullptr
#endif
#if HVVL_HAVE_AVX512
// The template argument of headerOf is deduced from the getter's return type, which lets one macro
// serve all four table kinds.
#define HVVL_FORWARD_AVX512(getter) return headerOf (avx512::getter())
#else
// Tested apart from AVX2, so a library may contain either wide build without the other.
#define HVVL_FORWARD_AVX512(getter) return nullptr
#endif

// The SSE2 getters have no preprocessor condition: this build must be linked in whatever the wide
// builds do, and it is the one that gives a table in each configuration.
const IsaTableHeader* getBasicTableSse2()
{
    return headerOf (sse2::getBasicTable());
}
// The macro adds the namespace and the call parentheses, so the bare name getBasicTable turns into
// headerOf (avx2::getBasicTable()) when the build is present.
const IsaTableHeader* getBasicTableAvx2() { HVVL_FORWARD_AVX2 (getBasicTable); }
const IsaTableHeader* getBasicTableAvx512() { HVVL_FORWARD_AVX512 (getBasicTable); }
const IsaTableHeader* getComplexMacTableSse2() { return headerOf (sse2::getComplexMacTable()); }
const IsaTableHeader* getComplexMacTableAvx2() { HVVL_FORWARD_AVX2 (getComplexMacTable); }
const IsaTableHeader* getComplexMacTableAvx512() { HVVL_FORWARD_AVX512 (getComplexMacTable); }
const IsaTableHeader* getBiquadTableSse2() { return headerOf (sse2::getBiquadTable()); }
const IsaTableHeader* getBiquadTableAvx2() { HVVL_FORWARD_AVX2 (getBiquadTable); }
const IsaTableHeader* getBiquadTableAvx512() { HVVL_FORWARD_AVX512 (getBiquadTable); }
const IsaTableHeader* getShapeTableSse2() { return headerOf (sse2::getShapeTable()); }
const IsaTableHeader* getShapeTableAvx2() { HVVL_FORWARD_AVX2 (getShapeTable); }
const IsaTableHeader* getShapeTableAvx512() { HVVL_FORWARD_AVX512 (getShapeTable); }

// ---- slow paths -------------------------------------------------------------

[[gnu::noinline]] void sanitizeClipFloatSlowPath (const float* src, float* dst, std::size_t n, float limit)
{
    // Calls the same member as the fast path, so both routes give the same kernel once the table
    // is known. The result of basicTable() is dereferenced at once, so this depends on it yielding
    // a table.
    basicTable()->sanitizeClipFloat (src, dst, n, limit);
}

// As with the other slow paths, noinline stops the compiler from merging the resolving code back
// into the public entry, which would make the common route larger and force it to save more
// registers.
[[gnu::noinline]] void sanitizeClipDoubleSlowPath (const double* src, double* dst, std::size_t n,
                                                   double limit)
{
    basicTable()->sanitizeClipDouble (src, dst, n, limit);
}

[[gnu::noinline]] void mixFloatSlowPath (const float* a, const float* b, float* dst, std::size_t n,
                                         float gainA, float gainB)
{
    // Also finishes crossfadeFloat, which arrives here with its two gains already worked out.
    basicTable()->mixFloat (a, b, dst, n, gainA, gainB);
}

[[gnu::noinline]] void rampCrossfade4FloatSlowPath (const float* a, const float* b, const float* c,
                                                    const float* d, float* dst, std::size_t n, float start,
                                                    float step, float outGain)
{
    basicTable()->rampCrossfade4Float (a, b, c, d, dst, n, start, step, outGain);
}

[[gnu::noinline]] void readInterpolatedFloatSlowPath (const float* src, std::size_t srcLen, float* dst,
                                                      std::size_t dstLen, float position, float rate)
{
    // Source pointer and length come before destination pointer and length. Both lengths have the
    // same type, so swapping them would compile without complaint.
    basicTable()->readInterpolatedFloat (src, srcLen, dst, dstLen, position, rate);
}

[[gnu::noinline]] void symmetricFirFloatSlowPath (const float* line, const float* coefficients, std::size_t half,
                                                  float* out, std::size_t n)
{
    basicTable()->symmetricFirFloat (line, coefficients, half, out, n);
}

[[gnu::noinline]] void halfbandUpDownStereoSlowPath (const double* coefficients, double* const* up, double* const* down,
                                                     const float* const* in, float* const* os, float* const* out,
                                                     std::size_t n)
{
    basicTable()->halfbandUpDownStereo (coefficients, up, down, in, os, out, n);
}

[[gnu::noinline]] void halfbandDownStereoSlowPath (const double* coefficients, double* const* down,
                                                   const float* const* in, float* const* out, std::size_t n)
{
    basicTable()->halfbandDownStereo (coefficients, down, in, out, n);
}

[[gnu::noinline]] void halfbandUpDownLanesSlowPath (const double* coefficients, double* const* up, double* const* down,
                                                    const float* const* in, float* const* os, float* const* out,
                                                    std::size_t lanes, std::size_t n)
{
    basicTable()->halfbandUpDownLanes (coefficients, up, down, in, os, out, lanes, n);
}

[[gnu::noinline]] void halfbandDownLanesSlowPath (const double* coefficients, double* const* down,
                                                  const float* const* in, float* const* out, std::size_t lanes,
                                                  std::size_t n)
{
    basicTable()->halfbandDownLanes (coefficients, down, in, out, lanes, n);
}

[[gnu::noinline]] void sparseTapSumFloatSlowPath (const float* ring, std::int32_t ringMask, std::int32_t start,
                                                  const std::int32_t* positive, std::size_t positiveCount,
                                                  const std::int32_t* negative, std::size_t negativeCount, float* out,
                                                  std::size_t n)
{
    // Each tap list is followed by its own count. The positive and negative lists have identical
    // types, so only the argument order tells them apart.
    basicTable()->sparseTapSumFloat (ring, ringMask, start, positive, positiveCount, negative, negativeCount, out, n);
}

[[gnu::noinline]] void thiranAllpassLanesDoubleSlowPath (const float* taps, const double* deltas, double* history,
                                                         double* out, std::size_t lanes, std::size_t n)
{
    // The history pointer is handed on as it came, so a first call by this route and later calls
    // by the fast route continue on the same caller-owned memory.
    basicTable()->thiranAllpassLanesDouble (taps, deltas, history, out, lanes, n);
}

[[gnu::noinline]] void levelFollowLanesDoubleSlowPath (float* levels, double* accumulators, const double* coefficients,
                                                       const double* floors, std::size_t lanes, std::size_t n)
{
    basicTable()->levelFollowLanesDouble (levels, accumulators, coefficients, floors, lanes, n);
}

[[gnu::noinline]] void logCoshIntegralDoubleSlowPath (const double* x, double* out, std::size_t n)
{
    basicTable()->logCoshIntegralDouble (x, out, n);
}

[[gnu::noinline]] void softKneeSecondIntegralDoubleSlowPath (const SoftKneeCurve* curve, const double* x, double* out,
                                                             std::size_t n)
{
    basicTable()->softKneeSecondIntegralDouble (curve, x, out, n);
}

[[gnu::noinline]] std::size_t dividedDifferenceDoubleSlowPath (const double* f, const double* x, std::size_t lag,
                                                               double scale, double tolerance, double* out,
                                                               std::uint8_t* ok, std::size_t n)
{
    // Unlike the other slow paths this one returns a value, which has to reach the caller
    // whichever route was taken.
    return basicTable()->dividedDifferenceDouble (f, x, lag, scale, tolerance, out, ok, n);
}

[[gnu::noinline]] void complexMultiplyAccumulateSlowPath (const ComplexMacTerm* terms, std::size_t termCount,
                                                          const SplitComplexPtrs* init, float* outRe, float* outIm,
                                                          std::size_t n)
{
    // Goes through complexMacTable(), since this kernel lives in its own table with its own
    // dispatcher and cache.
    complexMacTable()->complexMultiplyAccumulate (terms, termCount, init, outRe, outIm, n);
}

[[gnu::noinline]] void biquadCascadeFloatSlowPath (const FilterBankContext* context, float* const* channels,
                                                   std::size_t channelCount, std::size_t sampleCount, int ramp)
{
    // The per-section memory is reached through context->states and belongs to the caller; nothing
    // about the filter is kept here between calls.
    biquadTable()->biquadCascadeFloat (context, channels, channelCount, sampleCount, ramp);
}

[[gnu::noinline]] void biquadLanesFloatSlowPath (const FilterBankContext* banks, float* const* channels,
                                                 std::size_t laneCount, std::size_t sampleCount)
{
    biquadTable()->biquadLanesFloat (banks, channels, laneCount, sampleCount);
}

[[gnu::noinline]] void complexBiquadCascadeFloatSlowPath (const FilterBankContext* context, float* const* channels,
                                                          std::size_t channelCount, std::size_t sampleCount, int ramp)
{
    // The signature equals that of biquadCascadeFloat, so calling the wrong member would compile.
    // The context must describe ComplexBiquadCoeffs and ComplexBiquadState slots here.
    biquadTable()->complexBiquadCascadeFloat (context, channels, channelCount, sampleCount, ramp);
}

[[gnu::noinline]] void sectionMagnitudeSquaredSlowPath (const AnalogSection* sections, std::size_t sectionCount,
                                                        const float* w, float* gain, std::size_t n)
{
    // The sections are analog ones, evaluated at s = j·w, so w holds the imaginary part of s and
    // not a position on the unit circle as for DigitalSection.
    biquadTable()->sectionMagnitudeSquared (sections, sectionCount, w, gain, n);
}

[[gnu::noinline]] void shapeMagnitudeSquaredSlowPath (const ShapeSpec* spec, const float* f, float* gain,
                                                      std::size_t n)
{
    shapeTable()->shapeMagnitudeSquared (spec, f, gain, n);
}

// ---- public entries ---------------------------------------------------------

void sanitizeClipFloat (const float* src, float* dst, std::size_t n, float limit)
{
    // Returning the void call ends the entry, so the slow path does not run as well; without the
    // return a block would be processed twice. Being the last action, the call can be compiled as
    // a plain jump.
    if (const auto* t = cachedTable<BasicIsaTable> (basicCache))
        return t->sanitizeClipFloat (src, dst, n, limit);
    sanitizeClipFloatSlowPath (src, dst, n, limit);
}

void sanitizeClipDouble (const double* src, double* dst, std::size_t n, double limit)
{
    // Float and double kernels sit in the same table and share basicCache, so once the chosen
    // build's slot is filled, both kinds of entry skip the slow path.
    if (const auto* t = cachedTable<BasicIsaTable> (basicCache))
        return t->sanitizeClipDouble (src, dst, n, limit);
    sanitizeClipDoubleSlowPath (src, dst, n, limit);
}

void mixFloat (const float* a, const float* b, float* dst, std::size_t n, float gainA, float gainB)
{
    if (const auto* t = cachedTable<BasicIsaTable> (basicCache))
        return t->mixFloat (a, b, dst, n, gainA, gainB);
    mixFloatSlowPath (a, b, dst, n, gainA, gainB);
}

// Has no kernel of its own: it turns the position x into two gains that add up to 1, apart from
// rounding, and reuses mixFloat. For x = 0.25 the gains are 0.75 for a and 0.25 for b. The
// position is not clamped, so x = 1.5 gives -0.5 and 1.5.
void crossfadeFloat (const float* a, const float* b, float* dst, std::size_t n, float x)
{
    // Worked out ahead of the branch so that the fast and the slow route get exactly the same
    // gain.
    const float gainA = 1.0f - x;
    if (const auto* t = cachedTable<BasicIsaTable> (basicCache))
        return t->mixFloat (a, b, dst, n, gainA, x);
    mixFloatSlowPath (a, b, dst, n, gainA, x);
}

void rampCrossfade4Float (const float* a, const float* b, const float* c, const float* d, float* dst,
                          std::size_t n, float start, float step, float outGain)
{
    // start and step are passed by value, so the call cannot report where the ramp ended. A caller
    // that continues the ramp in the next block has to work out the new start itself.
    if (const auto* t = cachedTable<BasicIsaTable> (basicCache))
        return t->rampCrossfade4Float (a, b, c, d, dst, n, start, step, outGain);
    rampCrossfade4FloatSlowPath (a, b, c, d, dst, n, start, step, outGain);
}

void readInterpolatedFloat (const float* src, std::size_t srcLen, float* dst, std::size_t dstLen,
                            float position, float rate)
{
    // position is likewise a copy: the caller must advance it between blocks.
    if (const auto* t = cachedTable<BasicIsaTable> (basicCache))
        return t->readInterpolatedFloat (src, srcLen, dst, dstLen, position, rate);
    readInterpolatedFloatSlowPath (src, srcLen, dst, dstLen, position, rate);
}

void symmetricFirFloat (const float* line, const float* coefficients, std::size_t half, float* out, std::size_t n)
{
    // Counts and pointers are handed on unchecked, here and in the other entries, so a call with n
    // = 0 still reaches the kernel.
    if (const auto* t = cachedTable<BasicIsaTable> (basicCache))
        return t->symmetricFirFloat (line, coefficients, half, out, n);
    symmetricFirFloatSlowPath (line, coefficients, half, out, n);
}

void halfbandUpDownStereo (const double* coefficients, double* const* up, double* const* down, const float* const* in,
                           float* const* os, float* const* out, std::size_t n)
{
    // up and down are arrays of pointers to writable doubles. The entry makes no copy, so they
    // must stay valid for the length of the call.
    if (const auto* t = cachedTable<BasicIsaTable> (basicCache))
        return t->halfbandUpDownStereo (coefficients, up, down, in, os, out, n);
    halfbandUpDownStereoSlowPath (coefficients, up, down, in, os, out, n);
}

void halfbandDownStereo (const double* coefficients, double* const* down, const float* const* in, float* const* out,
                         std::size_t n)
{
    if (const auto* t = cachedTable<BasicIsaTable> (basicCache))
        return t->halfbandDownStereo (coefficients, down, in, out, n);
    halfbandDownStereoSlowPath (coefficients, down, in, out, n);
}

void halfbandUpDownLanes (const double* coefficients, double* const* up, double* const* down, const float* const* in,
                          float* const* os, float* const* out, std::size_t lanes, std::size_t n)
{
    if (const auto* t = cachedTable<BasicIsaTable> (basicCache))
        return t->halfbandUpDownLanes (coefficients, up, down, in, os, out, lanes, n);
    halfbandUpDownLanesSlowPath (coefficients, up, down, in, os, out, lanes, n);
}

void halfbandDownLanes (const double* coefficients, double* const* down, const float* const* in, float* const* out,
                        std::size_t lanes, std::size_t n)
{
    // Takes neither up nor os, which halfbandUpDownLanes needs, and passes lanes ahead of n; both
    // are std::size_t, so the order matters.
    if (const auto* t = cachedTable<BasicIsaTable> (basicCache))
        return t->halfbandDownLanes (coefficients, down, in, out, lanes, n);
    halfbandDownLanesSlowPath (coefficients, down, in, out, lanes, n);
}

void sparseTapSumFloat (const float* ring, std::int32_t ringMask, std::int32_t start, const std::int32_t* positive,
                        std::size_t positiveCount, const std::int32_t* negative, std::size_t negativeCount, float* out,
                        std::size_t n)
{
    if (const auto* t = cachedTable<BasicIsaTable> (basicCache))
        return t->sparseTapSumFloat (ring, ringMask, start, positive, positiveCount, negative, negativeCount, out, n);
    sparseTapSumFloatSlowPath (ring, ringMask, start, positive, positiveCount, negative, negativeCount, out, n);
}

void thiranAllpassLanesDouble (const float* taps, const double* deltas, double* history, double* out,
                               std::size_t lanes, std::size_t n)
{
    if (const auto* t = cachedTable<BasicIsaTable> (basicCache))
        return t->thiranAllpassLanesDouble (taps, deltas, history, out, lanes, n);
    thiranAllpassLanesDoubleSlowPath (taps, deltas, history, out, lanes, n);
}

void levelFollowLanesDouble (float* levels, double* accumulators, const double* coefficients, const double* floors,
                             std::size_t lanes, std::size_t n)
{
    // levels and accumulators are both writable and go straight to the kernel, so two threads must
    // not run this on the same arrays at once.
    if (const auto* t = cachedTable<BasicIsaTable> (basicCache))
        return t->levelFollowLanesDouble (levels, accumulators, coefficients, floors, lanes, n);
    levelFollowLanesDoubleSlowPath (levels, accumulators, coefficients, floors, lanes, n);
}

void logCoshIntegralDouble (const double* x, double* out, std::size_t n)
{
    if (const auto* t = cachedTable<BasicIsaTable> (basicCache))
        return t->logCoshIntegralDouble (x, out, n);
    logCoshIntegralDoubleSlowPath (x, out, n);
}

void softKneeSecondIntegralDouble (const SoftKneeCurve* curve, const double* x, double* out, std::size_t n)
{
    if (const auto* t = cachedTable<BasicIsaTable> (basicCache))
        return t->softKneeSecondIntegralDouble (curve, x, out, n);
    softKneeSecondIntegralDoubleSlowPath (curve, x, out, n);
}

std::size_t dividedDifferenceDouble (const double* f, const double* x, std::size_t lag, double scale, double tolerance,
                                     double* out, std::uint8_t* ok, std::size_t n)
{
    // Both branches must return here, since the result comes from the kernel; a bare slow-path
    // call as in the void entries would lose it.
    if (const auto* t = cachedTable<BasicIsaTable> (basicCache))
        return t->dividedDifferenceDouble (f, x, lag, scale, tolerance, out, ok, n);
    return dividedDifferenceDoubleSlowPath (f, x, lag, scale, tolerance, out, ok, n);
}

void complexMultiplyAccumulate (const ComplexMacTerm* terms, std::size_t termCount, const SplitComplexPtrs* init,
                                float* outRe, float* outIm, std::size_t n)
{
    // Looks in complexMacCache, so a filled basic slot does not help: the first complex call can
    // still take the slow path after many basic ones.
    if (const auto* t = cachedTable<ComplexMacIsaTable> (complexMacCache))
        return t->complexMultiplyAccumulate (terms, termCount, init, outRe, outIm, n);
    complexMultiplyAccumulateSlowPath (terms, termCount, init, outRe, outIm, n);
}

void biquadCascadeFloat (const FilterBankContext* context, float* const* channels, std::size_t channelCount,
                         std::size_t sampleCount, int ramp)
{
    // The kernel updates the states behind context, so running both routes for one block would
    // advance the filters twice and not just waste time.
    if (const auto* t = cachedTable<BiquadIsaTable> (biquadCache))
        return t->biquadCascadeFloat (context, channels, channelCount, sampleCount, ramp);
    biquadCascadeFloatSlowPath (context, channels, channelCount, sampleCount, ramp);
}

void biquadLanesFloat (const FilterBankContext* banks, float* const* channels, std::size_t laneCount,
                       std::size_t sampleCount)
{
    // Uses biquadCache like the cascade entries, but the kernel has no ramp argument, so the
    // caller cannot ask for one here.
    if (const auto* t = cachedTable<BiquadIsaTable> (biquadCache))
        return t->biquadLanesFloat (banks, channels, laneCount, sampleCount);
    biquadLanesFloatSlowPath (banks, channels, laneCount, sampleCount);
}

void complexBiquadCascadeFloat (const FilterBankContext* context, float* const* channels, std::size_t channelCount,
                                std::size_t sampleCount, int ramp)
{
    // Shares the cache with biquadCascadeFloat and differs just in the member called; the records
    // behind context decide which of the two is right.
    if (const auto* t = cachedTable<BiquadIsaTable> (biquadCache))
        return t->complexBiquadCascadeFloat (context, channels, channelCount, sampleCount, ramp);
    complexBiquadCascadeFloatSlowPath (context, channels, channelCount, sampleCount, ramp);
}

void sectionMagnitudeSquared (const AnalogSection* sections, std::size_t sectionCount, const float* w, float* gain,
                              std::size_t n)
{
    // Sections and frequencies are read through pointers to const and the result goes to gain
    // alone, so there is no filter state to carry between calls.
    if (const auto* t = cachedTable<BiquadIsaTable> (biquadCache))
        return t->sectionMagnitudeSquared (sections, sectionCount, w, gain, n);
    sectionMagnitudeSquaredSlowPath (sections, sectionCount, w, gain, n);
}

void shapeMagnitudeSquared (const ShapeSpec* spec, const float* f, float* gain, std::size_t n)
{
    // gain keeps its old contents when spec->type is out of range, and the entry returns nothing
    // that would tell the caller so.
    if (const auto* t = cachedTable<ShapeIsaTable> (shapeCache))
        return t->shapeMagnitudeSquared (spec, f, gain, n);
    shapeMagnitudeSquaredSlowPath (spec, f, gain, n);
}

} // namespace hvvl
