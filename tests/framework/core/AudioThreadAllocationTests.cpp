// The audio path must not allocate. Every allocation of this test program
// passes through the counters below; only the test's own thread counts, and
// only while it asks to.

#include "TestProcessor.h"

#include <cstdlib>
#include <new>

namespace
{
thread_local bool counting = false;
thread_local int allocations = 0;

void noteAllocation()
{
    if (counting)
        ++allocations;
}
} // namespace

extern "C"
{
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);

    void* malloc (size_t n)
    {
        noteAllocation();
        return __libc_malloc (n);
    }

    void* calloc (size_t count, size_t n)
    {
        noteAllocation();
        return __libc_calloc (count, n);
    }

    void* realloc (void* p, size_t n)
    {
        noteAllocation();
        return __libc_realloc (p, n);
    }

    int posix_memalign (void** result, size_t alignment, size_t n)
    {
        noteAllocation();
        *result = __libc_memalign (alignment, n);
        return *result != nullptr ? 0 : 12; // ENOMEM
    }

    void* aligned_alloc (size_t alignment, size_t n)
    {
        noteAllocation();
        return __libc_memalign (alignment, n);
    }
}

namespace
{
using hvktest::Options;
using hvktest::ProcessorTest;
using hvktest::TestProcessor;

struct CountAllocations
{
    CountAllocations()
    {
        allocations = 0;
        counting = true;
    }
    ~CountAllocations() { counting = false; }
    int count() const { return allocations; }
};

// Runs f with counting paused: work that belongs to the message thread.
template <typename F>
void uncounted (F&& f)
{
    const bool was = counting;
    counting = false;
    f();
    counting = was;
}

TEST_F (ProcessorTest, CountingSeesAllocations)
{
    // Stored where the compiler must assume they are read: clang removes an
    // allocation that nothing observes.
    static void* volatile observed;
    CountAllocations counter;
    std::vector<float> v (1000);
    observed = v.data();
    auto* p = new int (3);
    observed = p;
    delete p;
    EXPECT_GE (counter.count(), 2);
}

TEST_F (ProcessorTest, AudioPathDoesNotAllocate)
{
    TestProcessor p ({ true, 64 });
    p.prepareToPlay (48000.0, 512);
    p.onProcess = [] (juce::AudioBuffer<float>& b)
    {
        b.applyGain (0.5f);
    };
    p.blockSizes.reserve (1000); // the test product's own records
    p.midiPositions.reserve (1000);

    juce::AudioBuffer<float> buffer (2, 2500);
    juce::AudioBuffer<double> bufferDouble (2, 300);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 1030);

    // Warm up: the first call may make the vector library's one-time choice.
    p.processBlock (buffer, midi);
    p.processBlock (bufferDouble, midi);

    CountAllocations counter;

    for (int block = 0; block < 20; ++block)
    {
        buffer.clear();
        buffer.setSample (0, 5, 1.0f);

        uncounted ([&]
                   {
                       if (block == 3)
                           p.setBypass (true);
                       if (block == 8)
                           p.setBypass (false);
                       if (block == 12)
                           p.setLatencySamples (3000); // within what prepareToPlay reserved
                   });

        p.hostParams[1]->setValue ((float) block / 20.0f);
        p.processBlock (buffer, midi);
        p.processBlock (bufferDouble, midi);
    }

    EXPECT_EQ (counter.count(), 0);
    EXPECT_EQ (p.dryDelays[0].length, 3000);
}
} // namespace
