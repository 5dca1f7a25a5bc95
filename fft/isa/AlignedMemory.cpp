// Aligned arrays and plan blocks of the FFT library.
//
// Blocks under 16 KB come from malloc with 64 bytes of slack; the pointer
// malloc returned sits in the word just before the aligned address. Larger
// blocks come from aligned_alloc. Release tells the two apart from the
// capacity alone, so the capacity must always be what was allocated.

#include "fft/isa/FftBuild.h"

#include <cstdlib>
#include <cstring>

namespace hvfft
{
namespace HV_ISA_NS
{
namespace
{
constexpr uint64_t kSmallBlockLimit = 16384;

void* allocateSmall (uint64_t bytes)
{
    void* raw = std::malloc (bytes + 64);
    if (raw == nullptr)
        return nullptr;
    const uintptr_t aligned = (reinterpret_cast<uintptr_t> (raw) & ~uintptr_t (63)) + 64;
    reinterpret_cast<void**> (aligned)[-1] = raw;
    return reinterpret_cast<void*> (aligned);
}

void freeSmall (void* p)
{
    if (p != nullptr)
        std::free (static_cast<void**> (p)[-1]);
}

void* allocateBytes (uint64_t bytes)
{
    if (bytes < kSmallBlockLimit)
        return allocateSmall (bytes);
    return std::aligned_alloc (64, bytes);
}

void freeBytes (void* p, uint64_t capacityBytes)
{
    if (capacityBytes < kSmallBlockLimit)
        freeSmall (p);
    else
        std::free (p);
}

template <typename T>
bool reserveImpl (AlignedVector<T>& v, uint64_t count)
{
    if (v.capacity >= count)
        return true;
    constexpr uint64_t unit = 64 / sizeof (T) > 0 ? 64 / sizeof (T) : 1;
    // Refuse counts whose rounded byte size would not fit in 64 bits.
    if (count > (UINT64_MAX - 64) / sizeof (T) - unit)
        return false;
    const uint64_t rounded = (count + unit - 1) / unit * unit;
    const uint64_t bytes = rounded * sizeof (T);
    void* block = allocateBytes (bytes);
    if (block == nullptr)
        return false;
    if (v.size > 0)
        std::memcpy (block, v.data, v.size * sizeof (T));
    freeBytes (v.data, v.capacity * sizeof (T));
    v.data = static_cast<T*> (block);
    v.capacity = rounded;
    return true;
}

template <typename T>
void releaseImpl (AlignedVector<T>& v)
{
    freeBytes (v.data, v.capacity * sizeof (T));
    v.data = nullptr;
    v.capacity = 0;
    v.size = 0;
}

template <typename T>
bool growZeroedImpl (AlignedVector<T>& v, uint64_t count)
{
    if (! reserveImpl (v, count))
        return false;
    if (count > v.size)
        std::memset (static_cast<void*> (v.data + v.size), 0, (count - v.size) * sizeof (T));
    v.size = count;
    return true;
}
} // namespace

bool reserveFloatBuffer (AlignedVector<float>& v, uint64_t count) { return reserveImpl (v, count); }
bool reservePairBuffer (AlignedVector<FloatPair>& v, uint64_t count) { return reserveImpl (v, count); }
bool reserveBlock32Buffer (AlignedVector<Block32>& v, uint64_t count) { return reserveImpl (v, count); }

void releaseBuffer (AlignedVector<float>& v) { releaseImpl (v); }
void releaseBuffer (AlignedVector<FloatPair>& v) { releaseImpl (v); }
void releaseBuffer (AlignedVector<Block32>& v) { releaseImpl (v); }
void releaseBuffer (AlignedVector<uint32_t>& v) { releaseImpl (v); }
void releaseBuffer (AlignedVector<Block128>& v) { releaseImpl (v); }

bool growZeroed (AlignedVector<float>& v, uint64_t count) { return growZeroedImpl (v, count); }
bool growZeroed (AlignedVector<FloatPair>& v, uint64_t count) { return growZeroedImpl (v, count); }
bool growZeroed (AlignedVector<Block32>& v, uint64_t count) { return growZeroedImpl (v, count); }
bool growZeroed (AlignedVector<uint32_t>& v, uint64_t count) { return growZeroedImpl (v, count); }
bool growZeroed (AlignedVector<Block128>& v, uint64_t count) { return growZeroedImpl (v, count); }

void* allocatePlanBlock (size_t recordSize)
{
    return allocateSmall (recordSize);
}

void freePlanBlock (void* record)
{
    freeSmall (record);
}

void* allocateBlock (uint64_t bytes)
{
    return allocateBytes ((bytes + 63) / 64 * 64);
}

void freeBlock (void* block, uint64_t bytes)
{
    freeBytes (block, (bytes + 63) / 64 * 64);
}

} // namespace HV_ISA_NS
} // namespace hvfft
