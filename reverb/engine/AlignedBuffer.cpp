/*
 * Keeps a float array at an aligned address inside a larger malloc block, with the block's own
 * pointer stored just before the data so that release can free it. Moves hand the block over and
 * leave the source empty, so it is freed once.
 */
#include "reverb/engine/AlignedBuffer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <utility>

namespace hvk
{

AlignedBuffer::AlignedBuffer (int alignmentBytes)
{
    // The block layout needs a power of two of at least the stored word.
    alignment = (alignmentBytes >= 8 && (alignmentBytes & (alignmentBytes - 1)) == 0)
                    ? alignmentBytes
                    : 128;
}

AlignedBuffer::~AlignedBuffer()
{
    release();
}

AlignedBuffer::AlignedBuffer (AlignedBuffer&& other) noexcept
    : data (other.data), size (other.size), capacity (other.capacity), alignment (other.alignment)
{
    other.data = nullptr;
    other.size = 0;
    other.capacity = 0;
}

AlignedBuffer& AlignedBuffer::operator= (AlignedBuffer&& other) noexcept
{
    if (this != &other)
    {
        release();
        data = std::exchange (other.data, nullptr);
        size = std::exchange (other.size, 0);
        capacity = std::exchange (other.capacity, 0);
        alignment = other.alignment;
    }
    return *this;
}

void AlignedBuffer::release()
{
    if (data != nullptr)
        std::free (reinterpret_cast<void**> (data)[-1]);
    data = nullptr;
    size = 0;
    capacity = 0;
}

bool AlignedBuffer::resize (int n)
{
    if (n < 0)
        n = 0;
    if (size == n)
        return true;
    // Shrinking, or growing within capacity, only changes size. Otherwise the old block goes
    // first, so a failed allocation leaves the buffer empty.
    if (capacity < n)
    {
        release();
        const size_t bytes = size_t (alignment) + size_t (n > 1 ? n : 1) * sizeof (float) + 7;
        void* block = std::malloc (bytes);
        if (block == nullptr)
            return false;
        // Rounding down from alignment + 7 leaves at least 8 bytes before data for the pointer:
        // with alignment 128 and a block at 4112, 4247 rounds down to 4224, 112 bytes in.
        const uintptr_t start = reinterpret_cast<uintptr_t> (block) + uintptr_t (alignment) + 7;
        data = reinterpret_cast<float*> (start & ~uintptr_t (alignment - 1));
        reinterpret_cast<void**> (data)[-1] = block;
        capacity = n;
    }
    size = n;
    return true;
}

} // namespace hvk
