#pragma once

#include "reverb/engine/FftWrapper.h"

#include "vector/hvvl.h"

#include <memory>
#include <vector>

namespace hvk
{

// A block of samples handed to the convolver: an impulse part or a block of input.
// Null data with a nonzero count reads as silence.
struct FloatSpan
{
    const float* data = nullptr;
    int count = 0;
};

// Uniformly partitioned FFT convolution of one channel with one impulse part. A new
// impulse of the same length is crossfaded in linearly over 20 ms; a new length is
// installed at once. Zero-latency mode outputs in the same call; delayed mode outputs
// one partition late and does all the work of a period at its end.
class FastConvFade
{
public:
    FastConvFade (bool zeroLatency, FftWrapperMap* sharedWrappers);
    virtual ~FastConvFade();

    FastConvFade (const FastConvFade&) = delete;
    FastConvFade& operator= (const FastConvFade&) = delete;

    // Sizes the working memory for partitions of the request's size and impulses of up
    // to maxImpulseLength samples, so that later setImpulse calls within these bounds
    // do not allocate on the audio thread. Leaves the convolver empty.
    void reserve (int partitionRequest, int maxImpulseLength);

    // Installs an impulse part with a new layout and clears all history. The partition
    // size is the smallest power of two >= the request (8 at least, the smallest FFT
    // of 16). Returns false for a request of 0 or less, which empties the convolver,
    // and when memory cannot be had, which leaves it empty too. Audio thread.
    bool setImpulse (int partitionRequest, const FloatSpan& impulse, int startOffset);

    // Loads an impulse part of the current length and starts the crossfade. Audio thread.
    void replaceImpulse (const FloatSpan& impulse);

    // Clears all history, sets the fade length for the rate and completes any fade. Audio thread.
    void reset (double sampleRate);

    // Consumes input.count samples and writes as many; output may alias the input.
    // Without partitions, writes `count` zeros. Audio thread.
    void process (const FloatSpan& input, float* output, unsigned count);

    // Audio thread.
    bool isSilent() const noexcept;
    int impulseLength() const noexcept { return layout.impulseLength; }
    int getPartitionSize() const noexcept { return layout.partitionSize; }
    int getPartitionCount() const noexcept { return layout.partitionCount; }
    int getFadeLength() const noexcept { return fadeLength; }
    bool isFading() const noexcept { return fading; }

    // Frees all working memory; keeps the start offset and the wrappers.
    void release();

private:
    struct Layout
    {
        FftWrapper* wrapper = nullptr;
        int impulseLength = 0;
        int partitionSize = 0;
        int fftSize = 0;
        int partitionCount = 0;
        int binCount = 0;
        std::vector<SplitSpectrum> inputSpectra; // ring of input-period spectra
        int ringIndex = 0;
    };

    // One impulse's partition spectra and working memory.
    struct PartitionSet
    {
        const Layout* layout = nullptr;
        bool zeroLatency = false;
        bool silent = true;
        bool overlapValid = true; // false until the period end after new partitions
        std::vector<SplitSpectrum> partitions;
        std::vector<hvvl::ComplexMacTerm> terms;
        SplitSpectrum olderSum; // zero-latency only: partitions 1.. times their ring entries
        SplitSpectrum accumulator;
        AlignedBuffer blockResult; // unscaled inverse of accumulator; scratch while transforming
        AlignedBuffer overlap;

        void clear();
        bool allocate (const Layout& l, bool zeroLatencyMode); // false when memory ran out
        void transformImpulse (const FloatSpan& impulse);
        void makeSilent();
        void precomputeOlderSum();
        void computeBlock();
        void finishPeriod();
        void clearHistory();
    };

    PartitionSet& current() noexcept { return sets[currentIndex]; }
    PartitionSet& spare() noexcept { return sets[1 - currentIndex]; }
    const PartitionSet& current() const noexcept { return sets[currentIndex]; }
    const PartitionSet& spare() const noexcept { return sets[1 - currentIndex]; }

    enum class LayoutResult
    {
        none,  // request of 0: no layout
        empty, // a partition size but no impulse samples
        ready, // partitions sized and history cleared
        failed // no memory or no transform of that size
    };
    LayoutResult setLayout (int partitionRequest, int length, int offset);
    void loadInto (PartitionSet& set, const FloatSpan& impulse);
    void runBlock (int start, int n, float* out);
    void endPeriod();
    void swapSets() noexcept { currentIndex = 1 - currentIndex; }

    bool zeroLatency;
    FftWrapperMap* sharedWrappers;
    std::unique_ptr<FftWrapper> ownedWrapper;
    Layout layout;
    int startOffset = 0;
    AlignedBuffer inputBlock; // current period's input, then zeros up to 2P
    int periodPosition = 0;
    PartitionSet sets[2];
    int currentIndex = 0; // swapping the sets is flipping this index
    AlignedBuffer delayedOutput;
    bool fading = false;
    int fadePosition = 0;
    double sampleRate = 48000.0;
    const float fadeTimeMs = 20.0f;
    int fadeLength = 1024;
    float fadeStep = 1.0f / 1024.0f;
};

} // namespace hvk
