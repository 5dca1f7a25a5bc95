#include "reverb/engine/ConvolverPool.h"

#include "reverb/engine/PageMemory.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace hvk
{

namespace
{
constexpr std::size_t smallPage = 4096;
// A region offered by the message thread has this much room beyond what was asked,
// so a few more requests of the same size are served without a new one.
constexpr std::size_t offerRoomPercent = 25;
} // namespace

ConvolverPool::ConvolverPool() : pieces (new Piece[maxPieces]) {}

ConvolverPool::~ConvolverPool()
{
    delete offered.exchange (nullptr);
    delete retired.exchange (nullptr);
}

ConvolverPool::Region::~Region()
{
    unmapPages (begin, mappedBytes);
}

std::unique_ptr<ConvolverPool::Region> ConvolverPool::makeRegion (std::size_t bytes)
{
    // Large regions start on a huge-page boundary, so the system can back them
    // with few pages: touching them is quicker, and so is the audio thread's
    // walk through them.
    // Only the whole huge pages are asked for as such: the rest of the
    // region, in small pages, holds no more than it was asked to.
    constexpr std::size_t hugePage = 2 << 20;
    const std::size_t align = bytes >= hugePage ? hugePage : alignment;
    const std::size_t granule = bytes >= hugePage ? smallPage : alignment;
    bytes = (std::max<std::size_t> (bytes, alignment) + granule - 1) / granule * granule;
    auto region = std::make_unique<Region>();
    // In a mapping of its own, so that the pages go back to the system the
    // moment the region is freed.
    region->begin = mapPages (bytes, align, region->mappedBytes);
    if (region->begin == nullptr)
        return nullptr;
    region->bytes = bytes;
    region->wholePages = granule == smallPage;
#if defined(MADV_HUGEPAGE)
    if (align == hugePage)
        madvise (region->begin, bytes / hugePage * hugePage, MADV_HUGEPAGE);
#endif
    // Every page is touched here, so the audio thread never faults one in.
    std::memset (region->begin, 0, bytes);
    return region;
}

void ConvolverPool::add (std::unique_ptr<Region> region) noexcept
{
    if (region == nullptr || regionCount >= maxRegions)
        return;
    insertFree (region->begin, region->bytes);
    totalBytes += region->bytes;
    published.store (totalBytes);
    regions[(std::size_t) regionCount++] = std::move (region);
}

bool ConvolverPool::grow (std::size_t bytes)
{
    if (bytes == 0)
        return true;
    if (regionCount >= maxRegions)
        return false;
    auto region = makeRegion (bytes);
    if (region == nullptr)
        return false;
    add (std::move (region));
    return true;
}

int ConvolverPool::regionOf (const char* p) const noexcept
{
    for (int r = 0; r < regionCount; ++r)
    {
        const auto& region = *regions[(std::size_t) r];
        if (p >= region.begin && p < region.begin + region.bytes)
            return r;
    }
    return -1;
}

void* ConvolverPool::allocate (std::size_t bytes) noexcept
{
    bytes = roundUp (std::max<std::size_t> (bytes, 1));
    // The smallest free piece that fits keeps large pieces whole for large blocks.
    int best = -1;
    for (int i = 0; i < pieceCount; ++i)
        if (pieces[i].bytes >= bytes && (best < 0 || pieces[i].bytes < pieces[best].bytes))
        {
            best = i;
            if (pieces[i].bytes == bytes)
                break;
        }
    if (best < 0)
        return nullptr;
    ++changeCount;
    Piece& piece = pieces[best];
    char* block = piece.begin;
    piece.begin += bytes;
    piece.bytes -= bytes;
    if (piece.bytes == 0)
    {
        std::memmove (pieces.get() + best, pieces.get() + best + 1, sizeof (Piece) * (std::size_t) (pieceCount - best - 1));
        --pieceCount;
    }
    usedBytes += bytes;
    return block;
}

void ConvolverPool::deallocate (void* block, std::size_t bytes) noexcept
{
    if (block == nullptr)
        return;
    bytes = roundUp (std::max<std::size_t> (bytes, 1));
    usedBytes -= std::min (usedBytes, bytes);
    insertFree (static_cast<char*> (block), bytes);
}

void ConvolverPool::insertFree (char* begin, std::size_t bytes) noexcept
{
    ++changeCount;
    // First piece at a higher address.
    int lo = 0, hi = pieceCount;
    while (lo < hi)
    {
        const int mid = (lo + hi) / 2;
        if (pieces[mid].begin < begin)
            lo = mid + 1;
        else
            hi = mid;
    }
    const int region = regionOf (begin);
    const bool joinsBefore = lo > 0 && pieces[lo - 1].begin + pieces[lo - 1].bytes == begin
                             && regionOf (pieces[lo - 1].begin) == region;
    const bool joinsAfter = lo < pieceCount && begin + bytes == pieces[lo].begin && regionOf (pieces[lo].begin) == region;
    if (joinsBefore && joinsAfter)
    {
        pieces[lo - 1].bytes += bytes + pieces[lo].bytes;
        std::memmove (pieces.get() + lo, pieces.get() + lo + 1, sizeof (Piece) * (std::size_t) (pieceCount - lo - 1));
        --pieceCount;
    }
    else if (joinsBefore)
        pieces[lo - 1].bytes += bytes;
    else if (joinsAfter)
    {
        pieces[lo].begin = begin;
        pieces[lo].bytes += bytes;
    }
    else if (pieceCount < maxPieces)
    {
        std::memmove (pieces.get() + lo + 1, pieces.get() + lo, sizeof (Piece) * (std::size_t) (pieceCount - lo));
        pieces[lo] = { begin, bytes };
        ++pieceCount;
    }
    // With every piece slot taken the block is lost to the pool, never written over.
}

void ConvolverPool::request (std::size_t bytes) noexcept
{
    wanted.store (bytes > totalBytes ? bytes : 0);
}

void ConvolverPool::adoptOffered() noexcept
{
    if (offered.load (std::memory_order_relaxed) == nullptr)
        return;
    std::unique_ptr<Region> region (offered.exchange (nullptr));
    if (regionCount >= maxRegions)
    {
        // No room to keep it: hand it back to be freed with the pool.
        offered.store (region.release());
        return;
    }
    add (std::move (region));
    if (wanted.load() <= totalBytes)
        wanted.store (0);
}

bool ConvolverPool::releaseIdleRegion() noexcept
{
    if (retired.load (std::memory_order_relaxed) != nullptr)
        return false;
    for (int r = regionCount - 1; r >= 0; --r)
    {
        Region& region = *regions[(std::size_t) r];
        int whole = -1;
        for (int i = 0; i < pieceCount && whole < 0; ++i)
            if (pieces[i].begin == region.begin && pieces[i].bytes == region.bytes)
                whole = i;
        if (whole < 0)
            continue;
        std::memmove (pieces.get() + whole, pieces.get() + whole + 1, sizeof (Piece) * (std::size_t) (pieceCount - whole - 1));
        --pieceCount;
        totalBytes -= region.bytes;
        published.store (totalBytes);
        Region* gone = regions[(std::size_t) r].release();
        for (int k = r; k + 1 < regionCount; ++k)
            regions[(std::size_t) k] = std::move (regions[(std::size_t) k + 1]);
        --regionCount;
        ++changeCount;
        retired.store (gone);
        return true;
    }
    return false;
}

bool ConvolverPool::releaseIdleTail (std::size_t minimum) noexcept
{
    if (tailRetired.load (std::memory_order_relaxed) != nullptr)
        return false;
    for (int r = 0; r < regionCount; ++r)
    {
        Region& region = *regions[(std::size_t) r];
        char* const end = region.begin + region.bytes;
        if (! region.wholePages)
            continue;
        for (int i = 0; i < pieceCount; ++i)
        {
            Piece& piece = pieces[i];
            if (piece.begin + piece.bytes != end)
                continue;
            const auto offset = (std::size_t) (piece.begin - region.begin);
            char* const from = region.begin + (offset + smallPage - 1) / smallPage * smallPage;
            const auto cut = (std::size_t) (end - from);
            if (cut < minimum || from == region.begin)
                break; // a region free whole goes back whole
            piece.bytes = (std::size_t) (from - piece.begin);
            if (piece.bytes == 0)
            {
                std::memmove (pieces.get() + i, pieces.get() + i + 1, sizeof (Piece) * (std::size_t) (pieceCount - i - 1));
                --pieceCount;
            }
            region.bytes -= cut;
            totalBytes -= cut;
            ++changeCount;
            published.store (totalBytes);
            tailBytes.store (cut);
            tailRetired.store (from);
            return true;
        }
    }
    return false;
}

bool ConvolverPool::serve()
{
    delete retired.exchange (nullptr);
    if (tailRetired.load() != nullptr)
    {
        const std::size_t bytes = tailBytes.load();
        char* tail = tailRetired.load();
#if defined(MADV_NOHUGEPAGE)
        // First out of the huge pages: the system's collapsing thread
        // otherwise fills the pages given back with zeros again, to make the
        // huge page they shared whole, at its own time (so by chance).
        madvise (tail, bytes, MADV_NOHUGEPAGE);
#endif
#if defined(MADV_DONTNEED)
        madvise (tail, bytes, MADV_DONTNEED);
#endif
        tailRetired.store (nullptr);
    }
    const std::size_t want = wanted.load();
    const std::size_t have = published.load();
    if (want <= have || offered.load() != nullptr)
        return false;
    const std::size_t missing = want - have;
    auto region = makeRegion (missing + missing * offerRoomPercent / 100);
    if (region == nullptr)
        return false;
    offered.store (region.release());
    return true;
}

} // namespace hvk
