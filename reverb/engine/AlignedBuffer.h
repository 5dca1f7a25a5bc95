#pragma once

// The engine's aligned float arrays.

namespace hvk
{

// Float array with a chosen alignment (128 bytes in every use). Growing it
// does not keep the contents: every user refills its buffers after a resize.
// When memory cannot be had the buffer is left without storage (null data,
// size 0).
class AlignedBuffer
{
public:
    explicit AlignedBuffer (int alignmentBytes = 128);
    ~AlignedBuffer();
    AlignedBuffer (AlignedBuffer&& other) noexcept;
    AlignedBuffer& operator= (AlignedBuffer&& other) noexcept;
    AlignedBuffer (const AlignedBuffer&) = delete;
    AlignedBuffer& operator= (const AlignedBuffer&) = delete;

    // Returns false, leaving the buffer empty, when the block cannot be allocated.
    bool resize (int n);
    void release();

    float* data = nullptr;
    int size = 0;
    int capacity = 0;
    int alignment = 128;
};

} // namespace hvk
