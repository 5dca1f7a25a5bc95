#include "reverb/engine/ChorusProcessor.h"
#include "reverb/engine/EffectScratch.h"
#include "reverb/engine/ModulationSeed.h"
#include "reverb/engine/PhaseDistortionChannel.h"
#include "reverb/engine/SaturationProcessor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace
{
constexpr double scratchRate = 48000.0;
constexpr int scratchBlock = 512;

// One effect of a slot, as the engine runs it: prepared (with the engine's
// scratch or its own) and run in place on a stereo chunk.
struct ScratchCase
{
    const char* name;
    // Makes an effect whose settings depend on `variant`; returns how to run it.
    std::function<std::function<void (float*, float*, int)> (int variant, hvk::EffectScratch* shared)> make;
};

const ScratchCase scratchCases[] = {
    { "chorus",
      [] (int variant, hvk::EffectScratch* shared)
      {
          auto chorus = std::make_shared<hvk::ChorusProcessor>();
          chorus->setParameters (0.7f + 0.9f * (float) variant, 0.4f + 0.3f * (float) variant);
          chorus->prepare (scratchBlock, 2, scratchRate, shared);
          chorus->bandSplit.setBands (0, true, 150.0f + 100.0f * (float) variant, 6000.0f);
          return std::function<void (float*, float*, int)> ([chorus] (float* l, float* r, int n)
                                                            {
                                                                const hvk::ChannelSpan spans[2] = { { l, n }, { r, n } };
                                                                chorus->process (spans);
                                                            });
      } },
    { "phase distortion",
      [] (int variant, hvk::EffectScratch* shared)
      {
          auto channels = std::make_shared<std::vector<hvk::PhaseDistortionChannel>> (2);
          for (auto& c : *channels)
          {
              c.prepare (scratchBlock, scratchRate, shared);
              c.setParameters (0.5f + 0.4f * (float) variant, 200.0f + 100.0f * (float) variant, 5000.0f);
          }
          return std::function<void (float*, float*, int)> ([channels] (float* l, float* r, int n)
                                                            {
                                                                (*channels)[0].process (l, n);
                                                                (*channels)[1].process (r, n);
                                                            });
      } },
    { "saturation",
      [] (int variant, hvk::EffectScratch* shared)
      {
          auto saturation = std::make_shared<hvk::SaturationProcessor>();
          saturation->prepare (scratchBlock, scratchRate, shared);
          saturation->setDrive (12.0f + 15.0f * (float) variant);
          saturation->bandSplit.setBands (hvk::SaturationProcessor::latency, true, 100.0f + 200.0f * (float) variant, 8000.0f);
          return std::function<void (float*, float*, int)> ([saturation] (float* l, float* r, int n)
                                                            {
                                                                const hvk::ChannelSpan spans[2] = { { l, n }, { r, n } };
                                                                saturation->process (spans, 2);
                                                            });
      } },
};

// Two slots' effects taking turns on one set of scratch arrays, as the engine
// runs them, give the bits of two that keep their own: nothing an effect
// leaves in the scratch carries into its next call or into the other's.
TEST (EffectScratch, SlotsTakingTurnsOnOneSetGiveTheBitsOfTheirOwn)
{
    for (const auto& c : scratchCases)
    {
        hvk::EffectScratch shared;
        ASSERT_TRUE (shared.prepare (scratchBlock));
        std::function<void (float*, float*, int)> sharing[2], own[2];
        for (int v = 0; v < 2; ++v)
        {
            // The same modulation seeds for both of a pair.
            hvk::setModulationSeedOverride (100 + 10 * (uint32_t) v);
            sharing[v] = c.make (v, &shared);
            hvk::setModulationSeedOverride (100 + 10 * (uint32_t) v);
            own[v] = c.make (v, nullptr);
            hvk::clearModulationSeedOverride();
        }
        std::mt19937 rng (11);
        std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
        // Chunks of the host block and shorter ones, as the engine splits blocks.
        const int chunks[] = { 512, 37, 512, 200, 1, 512, 511, 64 };
        bool worked = false; // the effect changed the signal somewhere
        for (int round = 0; round < 40; ++round)
            for (int n : chunks)
                for (int v = 0; v < 2; ++v)
                {
                    std::vector<float> x[2] = { std::vector<float> ((size_t) n), std::vector<float> ((size_t) n) };
                    for (auto& ch : x)
                        for (auto& s : ch)
                            s = noise (rng);
                    std::vector<float> y[2] = { x[0], x[1] };
                    const float first = x[0][0];
                    sharing[v](x[0].data(), x[1].data(), n);
                    worked = worked || x[0][0] != first;
                    own[v](y[0].data(), y[1].data(), n);
                    for (int ch = 0; ch < 2; ++ch)
                        ASSERT_EQ (std::memcmp (x[ch].data(), y[ch].data(), sizeof (float) * (size_t) n), 0)
                            << c.name << ", effect " << v << ", channel " << ch << ", round " << round << ", chunk of " << n;
                }
        EXPECT_TRUE (worked) << c.name;
    }
}
} // namespace
