#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

namespace hvk
{

// Hands the newest of a series of values from one producer thread to one
// consumer thread without locks or allocation: three slots circulate, the
// producer fills its own, publishes it, and the consumer swaps the newest
// one into its target. A value the consumer has not taken yet is replaced
// by a newer one; the consumer never sees a value half written.
template <typename T>
class LatestValueHandOver
{
public:
    LatestValueHandOver() = default;
    LatestValueHandOver (const LatestValueHandOver&) = delete;
    LatestValueHandOver& operator= (const LatestValueHandOver&) = delete;

    // Producer: the slot to fill before `publish`.
    T& pending() noexcept { return *writeSlot; }

    // Producer: makes the filled slot the newest value.
    void publish() noexcept
    {
        const auto previous = middle.exchange (reinterpret_cast<uintptr_t> (writeSlot) | freshBit, std::memory_order_acq_rel);
        writeSlot = reinterpret_cast<T*> (previous & ~freshBit);
    }

    // Consumer: swaps the newest published value into `target` when there is
    // one not yet taken; the target's old contents go back into circulation.
    // Returns whether it took a value. Lock-free; allocates nothing as long as
    // swapping T does not.
    bool takeInto (T& target) noexcept
    {
        if ((middle.load (std::memory_order_acquire) & freshBit) == 0)
            return false;
        const auto previous = middle.exchange (reinterpret_cast<uintptr_t> (readSlot), std::memory_order_acq_rel);
        readSlot = reinterpret_cast<T*> (previous & ~freshBit);
        using std::swap;
        swap (target, *readSlot);
        return true;
    }

    bool hasFreshValue() const noexcept { return (middle.load (std::memory_order_acquire) & freshBit) != 0; }

private:
    static constexpr uintptr_t freshBit = 1; // kept in the low bit of the slot address
    static_assert (alignof (T) >= 2);
    T slots[3] {};
    T* writeSlot = &slots[0];
    T* readSlot = &slots[1];
    std::atomic<uintptr_t> middle { reinterpret_cast<uintptr_t> (&slots[2]) };
};

} // namespace hvk
