// The audio path must not touch the heap. Every allocation and release of
// this test program passes through the shared hooks; only the test's own
// thread counts, and only while it asks to.

#include "TestProcessor.h"

#include "tests/support/AllocationCount.h"

#include <cstdlib>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace
{
using hvk::test::CountAllocations;
using hvk::test::PauseCounting;
using hvktest::Options;
using hvktest::ProcessorTest;
using hvktest::TestProcessor;

// Called through pointers the compiler cannot see through: clang removes an
// allocation whose result nothing observes, and a malloc/free pair with it.
using Allocate = void* (*) ();
using Release = void (*) (void*);
// Each store to a volatile object must be carried out, so the block's address has to exist and the
// allocation before it stays. It holds only the latest block, and one test also uses it to carry a
// block from another thread.
void* volatile observed;

struct AllocatorCase
{
    // Becomes the suffix of the generated test's name, so it must be unique and made of letters
    // and digits.
    const char* name;
    Allocate allocate;
    // Must match the row's allocate: free for the malloc family, delete or delete[] for the
    // matching new, and an aligned delete for an over-aligned type.
    Release release;
};

void releaseWithFree (void* p) { std::free (p); }

const AllocatorCase allocatorCases[] = {
    { "Malloc", []
      {
          return std::malloc (24);
      },
      releaseWithFree },
    { "Calloc", []
      {
          return std::calloc (3, 8);
      },
      releaseWithFree },
    { "AlignedAlloc", []
      {
          // The size is a multiple of the alignment (4 * 64), as aligned_alloc requires.
          return std::aligned_alloc (64, 256);
      },
      releaseWithFree },
    { "PosixMemalign", []
      {
          // The function returns an error code and hands the block over through p. A failure turns
          // into null here, which the test's ASSERT_NE stops on.
          void* p = nullptr;
          return posix_memalign (&p, 64, 256) == 0 ? p : nullptr;
      },
      releaseWithFree },
    { "New", []
      {
          return static_cast<void*> (new int (3));
      },
      [] (void* p)
      {
          delete static_cast<int*> (p);
      } },
    { "ArrayNew", []
      {
          return static_cast<void*> (new int[5]);
      },
      [] (void* p)
      {
          delete[] static_cast<int*> (p);
      } },
    { "NothrowNew", []
      {
          return static_cast<void*> (new (std::nothrow) double (1.0));
      },
      [] (void* p)
      {
          delete static_cast<double*> (p);
      } },
    { "AlignedNew", []
      {
          // An alignment of 128 is above what plain new promises, so the expression picks the
          // operator new that takes an align_val_t. The type is local to this lambda, so the
          // release cannot name it and calls the aligned operator delete with the same 128. No
          // destructor is skipped, since Wide has nothing to destroy.
          struct alignas (128) Wide
          {
              float x[32];
          };
          return static_cast<void*> (new Wide());
      },
      [] (void* p)
      {
          ::operator delete (p, std::align_val_t (128));
      } },
};

class CountingSeesEveryAllocator : public ::testing::TestWithParam<AllocatorCase>
{
};

TEST_P (CountingSeesEveryAllocator, AllocationAndRelease)
{
    const Allocate allocate = GetParam().allocate;
    const Release release = GetParam().release;
    CountAllocations counter;
    void* p = allocate();
    observed = p;
    ASSERT_NE (p, nullptr);
    // Assertions run inside the counted stretch, so exact counts hold only because a passing
    // assertion leaves the heap alone.
    EXPECT_EQ (counter.allocations(), 1u);
    EXPECT_EQ (counter.releases(), 0u);
    release (p);
    EXPECT_EQ (counter.allocations(), 1u);
    EXPECT_EQ (counter.releases(), 1u);
}

INSTANTIATE_TEST_SUITE_P (Allocators, CountingSeesEveryAllocator, ::testing::ValuesIn (allocatorCases),
                          [] (const auto& testCase)
                          {
                              return std::string (testCase.param.name);
                          });

TEST (AllocationCount, ReallocMovesOrReleases)
{
    void* p = std::malloc (16);
    observed = p;
    // Starts after the malloc, so the 16-byte block is not counted. Growing it to 4096 bytes
    // counts as one allocation, and the total of one release after the free shows that realloc
    // adds none for the block it gave up.
    CountAllocations counter;
    p = std::realloc (p, 4096);
    observed = p;
    EXPECT_EQ (counter.allocations(), 1u);
    std::free (p);
    EXPECT_EQ (counter.releases(), 1u);
}

TEST (AllocationCount, OnlyTheCountingThreadAndOnlyUnpaused)
{
    CountAllocations counter;
    {
        PauseCounting pause; // starting and joining a thread touch this thread's heap too
        std::thread other ([]
                           {
                               observed = std::malloc (8);
                           });
        // The join orders the other thread's store to observed before the read below; volatile
        // alone gives no such order between threads.
        other.join();
    }
    std::free (observed);
    {
        PauseCounting pause;
        observed = std::malloc (8);
        std::free (observed);
    }
    EXPECT_EQ (counter.allocations(), 0u);
    EXPECT_EQ (counter.releases(), 1u); // the other thread's block, released here
}

TEST_F (ProcessorTest, CountingSeesAllocations)
{
    // Shows that counting also works inside this fixture, so that zero in the next test means
    // something. The vector's storage and the int make two; the check is a lower bound.
    CountAllocations counter;
    std::vector<float> v (1000);
    observed = v.data();
    auto* p = new int (3);
    observed = p;
    delete p;
    EXPECT_GE (counter.allocations(), 2u);
}

TEST_F (ProcessorTest, AudioPathDoesNotAllocate)
{
    TestProcessor p ({ .latency = 64 });
    p.prepareToPlay (48000.0, 512);
    p.onProcess = [] (juce::AudioBuffer<float>& b)
    {
        b.applyGain (0.5f);
    };
    // These records grow while counting is on, so without room set aside their own growth would
    // show up as allocations.
    p.blockSizes.reserve (1000); // the test product's own records
    p.midiPositions.reserve (1000);

    juce::AudioBuffer<float> buffer (2, 2500);
    juce::AudioBuffer<double> bufferDouble (2, 300);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 1030);

    // Warm up: the first call may make the vector library's one-time choice.
    p.processBlock (buffer, midi);
    p.processBlock (bufferDouble, midi);

    // Created only after the buffers, the callback and both warm-up calls, whose allocations are
    // allowed. The counts are read before anything declared above is destroyed.
    CountAllocations counter;

    for (int block = 0; block < 20; ++block)
    {
        buffer.clear();
        buffer.setSample (0, 5, 1.0f);

        {
            // Only the calls that change state are exempt. The processing after them is counted,
            // so blocks 3 to 7 run bypassed and blocks 12 to 19 run with the longer latency under
            // full counting.
            PauseCounting pause;
            if (block == 3)
                p.setBypass (true);
            if (block == 8)
                p.setBypass (false);
            if (block == 12)
                p.setLatencySamples (3000); // within what prepareToPlay reserved
        }

        // Outside the pause: a host may set values from the audio thread, so this call must not
        // allocate either. The values go from 0 to 0.95.
        p.hostParams[1]->setValue ((float) block / 20.0f);
        p.processBlock (buffer, midi);
        p.processBlock (bufferDouble, midi);
    }

    EXPECT_EQ (counter.allocations(), 0u);
    EXPECT_EQ (counter.releases(), 0u);
    // Proves that the change from 64 to 3000 reached the delay, so the zero counts do not come
    // from a change that was ignored.
    EXPECT_EQ (p.dryDelays[0].length, 3000);
}
} // namespace
