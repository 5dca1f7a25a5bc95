/*
 * Backs convolver memory with the plain heap and keeps a ConvolverBlock's pointer, size and source
 * in step, so that a block goes back to the memory it came from with the size it was taken at.
 */
#include "reverb/engine/ConvolverMemory.h"

#include <cstdlib>

namespace hvk
{

namespace
{
class HeapMemory final : public ConvolverMemory
{
public:
    void* allocate (std::size_t bytes) noexcept override
    {
        return std::aligned_alloc (alignment, roundUp (bytes == 0 ? 1 : bytes));
    }
    void deallocate (void* block, std::size_t) noexcept override { std::free (block); }
};
} // namespace

ConvolverMemory& ConvolverMemory::heap() noexcept
{
    static HeapMemory memory;
    return memory;
}

bool ConvolverBlock::reserve (std::size_t wanted) noexcept
{
    wanted = ConvolverMemory::roundUp (wanted);
    if (wanted <= bytes)
        return true;
    // Freed before the new request, so a failed one leaves an empty block of capacity 0.
    release();
    if (wanted == 0)
        return true;
    block = static_cast<char*> (memory->allocate (wanted));
    if (block == nullptr)
        return false;
    bytes = wanted;
    return true;
}

void ConvolverBlock::release() noexcept
{
    if (block != nullptr)
        memory->deallocate (block, bytes);
    block = nullptr;
    bytes = 0;
}

} // namespace hvk
