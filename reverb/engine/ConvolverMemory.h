#pragma once

#include <cstddef>

namespace hvk
{

// Where convolvers take their working memory from: blocks aligned to 128
// bytes. Neither call throws; allocate gives null when nothing is left.
class ConvolverMemory
{
public:
    static constexpr std::size_t alignment = 128;

    virtual ~ConvolverMemory() = default;
    virtual void* allocate (std::size_t bytes) noexcept = 0;
    virtual void deallocate (void* block, std::size_t bytes) noexcept = 0;

    // The plain heap, for convolvers that run on their own (not on the audio thread).
    static ConvolverMemory& heap() noexcept;

    static constexpr std::size_t roundUp (std::size_t bytes) noexcept
    {
        return (bytes + alignment - 1) / alignment * alignment;
    }
};

// One block of a ConvolverMemory, owned; grows only (contents not kept).
class ConvolverBlock
{
public:
    explicit ConvolverBlock (ConvolverMemory& source) noexcept : memory (&source) {}
    ~ConvolverBlock() { release(); }
    ConvolverBlock (const ConvolverBlock&) = delete;
    ConvolverBlock& operator= (const ConvolverBlock&) = delete;

    // Makes room for at least `bytes`; false (and no block) when memory ran out.
    bool reserve (std::size_t bytes) noexcept;
    void release() noexcept;
    char* data() const noexcept { return block; }
    std::size_t capacity() const noexcept { return bytes; }

private:
    ConvolverMemory* memory;
    char* block = nullptr;
    std::size_t bytes = 0;
};

} // namespace hvk
