#pragma once

#include "reverb/engine/ConvolverMemory.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace hvk
{

// The working memory of an engine's convolvers: regions of memory taken from
// the heap off the audio thread (and touched there, so the audio thread never
// meets a fresh page), handed out and taken back on the audio thread without
// locks. Blocks come from the smallest free piece that fits; freed neighbours
// merge again.
class ConvolverPool final : public ConvolverMemory
{
public:
    ConvolverPool();
    ~ConvolverPool() override;

    ConvolverPool (const ConvolverPool&) = delete;
    ConvolverPool& operator= (const ConvolverPool&) = delete;

    // Audio thread.
    void* allocate (std::size_t bytes) noexcept override;
    void deallocate (void* block, std::size_t bytes) noexcept override;

    // Bytes of every region taken, and of the blocks handed out. Audio thread.
    std::size_t capacity() const noexcept { return totalBytes; }
    std::size_t inUse() const noexcept { return usedBytes; }

    // Adds a region of at least `bytes` at once. Only while the audio thread
    // does not run (the host's prepare), or on it when it may allocate (offline).
    bool grow (std::size_t bytes);

    // Audio thread: asks for the pool to reach `bytes` in all; the message
    // thread's serve() answers. Asking for less than the capacity clears it.
    void request (std::size_t bytes) noexcept;
    // Audio thread: takes a region the message thread has offered.
    void adoptOffered() noexcept;

    // Audio thread: gives one region that holds no block back, to be freed
    // off the audio thread by serve(). False when none is free whole, or the
    // last one given back has not been freed yet.
    bool releaseIdleRegion() noexcept;
    // A region given back waits to be freed.
    bool releasing() const noexcept
    {
        return retired.load (std::memory_order_relaxed) != nullptr || tailRetired.load (std::memory_order_relaxed) != nullptr;
    }
    // Counts every change of what is free or handed out. Audio thread.
    std::uint32_t changes() const noexcept { return changeCount; }
    // Audio thread: gives back the free end of a region, at least `minimum`
    // bytes of whole pages: the region keeps its addresses, and the pages go
    // back to the system in serve(). False when there is none, or the last
    // one given back has not gone yet.
    bool releaseIdleTail (std::size_t minimum) noexcept;
    // Capacity the audio thread has asked for and not yet been given (0: none).
    std::size_t requested() const noexcept { return wanted.load(); }
    // More has been asked for than there is, and nothing is on offer yet.
    bool awaitingOffer() const noexcept { return wanted.load() > published.load() && offered.load() == nullptr; }

    // Off the audio thread (one thread at a time): frees a region given back;
    // when the audio thread asked for more than it has and nothing is on
    // offer yet, allocates the difference (with some room) and offers it.
    // Returns true when a region was offered.
    bool serve();

private:
    struct Region
    {
        Region() = default;
        Region (const Region&) = delete;
        Region& operator= (const Region&) = delete;
        ~Region();

        char* begin = nullptr;
        std::size_t bytes = 0;
        bool wholePages = false; // begins and ends on page bounds
    };
    struct Piece
    {
        char* begin;
        std::size_t bytes;
    };

    static std::unique_ptr<Region> makeRegion (std::size_t bytes);
    void add (std::unique_ptr<Region> region) noexcept;
    int regionOf (const char* p) const noexcept;
    void insertFree (char* begin, std::size_t bytes) noexcept;

    static constexpr int maxRegions = 32;
    static constexpr int maxPieces = 8192;

    std::array<std::unique_ptr<Region>, maxRegions> regions;
    int regionCount = 0;
    std::unique_ptr<Piece[]> pieces; // free pieces, by address
    int pieceCount = 0;
    std::size_t totalBytes = 0;
    std::size_t usedBytes = 0;
    std::uint32_t changeCount = 0;

    std::atomic<std::size_t> wanted { 0 };      // capacity the audio thread asked for
    std::atomic<std::size_t> published { 0 };   // capacity as the message thread may read it
    std::atomic<Region*> offered { nullptr };   // a region on its way to the audio thread
    std::atomic<Region*> retired { nullptr };   // a region on its way back, to be freed
    std::atomic<char*> tailRetired { nullptr }; // the end of a region, its pages to go back
    std::atomic<std::size_t> tailBytes { 0 };
};

} // namespace hvk
