// Switches and choices flipped while a sine plays: the wet chain's effects
// and the lookahead detector change without a click, whether the host runs
// at real-time pace or offline.

#include "ProcessorTestFixture.h"
#include "SignalMeasures.h"
#include "reverb/engine/ModulationSeed.h"
#include "reverb/processor/ReverbIdentifiers.h"
#include "reverb/processor/TarvexRanges.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <tuple>

namespace id = hvk::id;
namespace pr = hvk::pr;
using measure::Stereo;

namespace
{
// Controller order of the effect envelopes the cases edit.
constexpr int chorusDepthEnvelope = 15;
constexpr int phaseDistEnvelope = 16;
constexpr int widthHighEnvelope = 19;

struct SwitchCase
{
    const char* name;
    std::function<void (TarvexAudioProcessor&)> before; // the settings to start from
    std::function<void (TarvexAudioProcessor&)> change; // made on the message thread between two blocks
    // The high band's floor in dBFS: the last bit of 24-bit audio, or what a
    // switch's own straight fade gives (the bypass crossfade's corners sound
    // about -115 dBFS there).
    double floorDb = -138.5;
};

void PrintTo (const SwitchCase& c, std::ostream* os) { *os << c.name; }

void set (TarvexAudioProcessor& p, const juce::Identifier& name, const juce::var& v) { p.params.setProperty (name, v, nullptr); }

// An envelope that varies over the tail: its effect moves from the sum into the slots.
void vary (TarvexAudioProcessor& p, int envelope)
{
    auto& c = p.getController().controllers[envelope];
    const float v = c.getNumPoints() > 0 ? c.getPoint (0).target : 0.5f;
    c.addPoint (600.0, v < 0.5f ? v + 0.3f : v - 0.3f, 2.0f, 0.0f);
}

void setEnvelope (TarvexAudioProcessor& p, int envelope, float value)
{
    auto& c = p.getController().controllers[envelope];
    for (int i = 0; i < c.getNumPoints(); ++i)
    {
        auto point = c.getPoint (i);
        point.target = value;
        c.setPoint (i, point);
    }
}

void wetOnly (TarvexAudioProcessor& p) { set (p, id::leveldry, pr::dryWetLevelRange.minimum); }

// The detector works on the sine: its threshold is well below it.
void lowThreshold (TarvexAudioProcessor& p) { set (p, id::inputthreshold, -30.0); }

std::unique_ptr<TarvexAudioProcessor> makeProcessor (const SwitchCase& c, bool changed, bool offline)
{
    // Fixed modulation seeds up to the end of prepare, which builds the
    // slots with their phase-distortion taps: the same run every time.
    hvk::setModulationSeedOverride (77);
    auto p = std::make_unique<TarvexAudioProcessor>();
    set (*p, id::randomseed, 12345);
    if (c.before)
        c.before (*p);
    if (changed)
        c.change (*p);
    p->setNonRealtime (offline);
    p->prepareToPlay (48000.0, 512);
    hvk::clearModulationSeedOverride();
    return p;
}
} // namespace

class SwitchChange : public ::testing::TestWithParam<std::tuple<SwitchCase, bool>>
{
};

// A 1010 Hz sine at -12 dBFS plays until the reverb has settled; then the
// switch flips. Over the next 0.6 s no sample-to-sample step is larger than
// the largest the settings before and after give on their own (within
// 0.5 dB), and no 10 ms window has more energy above 8 kHz than theirs plus
// 6 dB (or than the last bit of 24-bit audio, where theirs is below it).
TEST_P (SwitchChange, NeitherStepsNorHighBandBursts)
{
    const auto& [c, offline] = GetParam();
    const double rate = 48000.0;
    const int hostBlock = 512;
    const size_t chunk = (size_t) hostBlock * 8; // the message thread's turn comes between chunks
    const auto changeAt = (size_t) (1.7 * rate) / chunk * chunk;
    const auto total = changeAt + (size_t) (0.6 * rate);
    const float amplitude = std::pow (10.0f, -12.0f / 20.0f);
    Stereo sine { std::vector<float> (total), std::vector<float> (total) };
    for (size_t i = 0; i < total; ++i)
    {
        // Faded in over 50 ms, so nothing of its start is left in the high band.
        const float fadeIn = (float) std::min (1.0, (double) i / (0.05 * rate));
        sine.l[i] = sine.r[i] = fadeIn * fadeIn * (3.0f - 2.0f * fadeIn) * amplitude * (float) std::sin (2.0 * M_PI * 1010.0 * (double) i / rate);
    }

    auto a = makeProcessor (c, false, offline);
    auto b = makeProcessor (c, true, offline);
    auto p = makeProcessor (c, false, offline);
    const auto yA = measure::process (*a, sine, hostBlock);
    const auto yB = measure::process (*b, sine, hostBlock);

    Stereo y { {}, {} };
    for (size_t start = 0; start < total; start += chunk)
    {
        if (start == changeAt)
            c.change (*p);
        const auto end = std::min (total, start + chunk);
        Stereo part { std::vector<float> (sine.l.begin() + (long) start, sine.l.begin() + (long) end),
                      std::vector<float> (sine.r.begin() + (long) start, sine.r.begin() + (long) end) };
        const auto out = measure::process (*p, part, hostBlock);
        y.l.insert (y.l.end(), out.l.begin(), out.l.end());
        y.r.insert (y.r.end(), out.r.begin(), out.r.end());
        p->timerUpdate();
    }

    const auto from = changeAt, to = total;
    const double ownStep = std::max (measure::largestStep (yA, from, to), measure::largestStep (yB, from, to));
    const double step = measure::largestStep (y, from, to);
    const double ownBand = std::max (measure::highBandPeak (yA, from, to, rate, 8000.0, 8), measure::highBandPeak (yB, from, to, rate, 8000.0, 8));
    const double band = measure::highBandPeak (y, from, to, rate, 8000.0, 8);
    const auto dB = [] (double ratio)
    {
        return 10.0 * std::log10 (ratio);
    };
    std::cout << c.name << (offline ? ", offline" : ", real time") << ": step " << 2.0 * dB (step / ownStep) << " dB, high band "
              << dB (band / (ownBand + 1e-300)) << " dB over its own (" << dB (band / 480.0 + 1e-300) << " dBFS against "
              << dB (ownBand / 480.0 + 1e-300) << ")\n";
    EXPECT_LE (step, ownStep * 1.06) << 2.0 * dB (step / ownStep) << " dB";
    // Where the settings' own high band lies below the case's floor, the floor is the measure.
    const double floor = 480.0 * std::pow (10.0, c.floorDb / 10.0);
    EXPECT_LE (band, 4.0 * std::max (ownBand, floor)) << dB (band / ownBand) << " dB";
}

INSTANTIATE_TEST_SUITE_P (
    WetChainAndDetector, SwitchChange,
    ::testing::Combine (
        ::testing::Values (
            SwitchCase { "chorus on", wetOnly, [] (TarvexAudioProcessor& p)
                         {
                             set (p, id::chorusenabled, true);
                         } },
            SwitchCase { "chorus off", [] (TarvexAudioProcessor& p)
                         {
                             wetOnly (p);
                             set (p, id::chorusenabled, true);
                         },
                         [] (TarvexAudioProcessor& p)
                         {
                             set (p, id::chorusenabled, false);
                         } },
            SwitchCase { "chorus from the sum into the slots", [] (TarvexAudioProcessor& p)
                         {
                             wetOnly (p);
                             set (p, id::chorusenabled, true);
                         },
                         [] (TarvexAudioProcessor& p)
                         {
                             vary (p, chorusDepthEnvelope);
                         } },
            SwitchCase { "phase distortion on", [] (TarvexAudioProcessor& p)
                         {
                             wetOnly (p);
                             setEnvelope (p, phaseDistEnvelope, 0.6f);
                         },
                         [] (TarvexAudioProcessor& p)
                         {
                             set (p, id::phasedistenabled, true);
                         } },
            SwitchCase { "phase distortion off", [] (TarvexAudioProcessor& p)
                         {
                             wetOnly (p);
                             setEnvelope (p, phaseDistEnvelope, 0.6f);
                             set (p, id::phasedistenabled, true);
                         },
                         [] (TarvexAudioProcessor& p)
                         {
                             set (p, id::phasedistenabled, false);
                         } },
            SwitchCase { "saturation on", wetOnly, [] (TarvexAudioProcessor& p)
                         {
                             set (p, id::saturationenabled, true);
                         } },
            SwitchCase { "saturation off", [] (TarvexAudioProcessor& p)
                         {
                             wetOnly (p);
                             set (p, id::saturationenabled, true);
                         },
                         [] (TarvexAudioProcessor& p)
                         {
                             set (p, id::saturationenabled, false);
                         } },
            SwitchCase { "width from the sum into the slots", wetOnly, [] (TarvexAudioProcessor& p)
                         {
                             vary (p, widthHighEnvelope);
                         } },
            SwitchCase { "ducking on", lowThreshold, [] (TarvexAudioProcessor& p)
                         {
                             set (p, id::duckingenabled, true);
                         } },
            SwitchCase { "ducking off", [] (TarvexAudioProcessor& p)
                         {
                             lowThreshold (p);
                             set (p, id::duckingenabled, true);
                         },
                         [] (TarvexAudioProcessor& p)
                         {
                             set (p, id::duckingenabled, false);
                         } },
            SwitchCase { "lookahead 10 ms to off", [] (TarvexAudioProcessor& p)
                         {
                             lowThreshold (p);
                             set (p, id::duckingenabled, true);
                         },
                         [] (TarvexAudioProcessor& p)
                         {
                             set (p, id::lookahead, 0.0);
                         } },
            SwitchCase { "lookahead 10 to 50 ms", [] (TarvexAudioProcessor& p)
                         {
                             lowThreshold (p);
                             set (p, id::duckingenabled, true);
                         },
                         [] (TarvexAudioProcessor& p)
                         {
                             set (p, id::lookahead, 50.0);
                         } },
            SwitchCase { "transient reset on", lowThreshold, [] (TarvexAudioProcessor& p)
                         {
                             set (p, id::transienttailreset, true);
                         } },
            SwitchCase { "transient reset off", [] (TarvexAudioProcessor& p)
                         {
                             lowThreshold (p);
                             set (p, id::transienttailreset, true);
                         },
                         [] (TarvexAudioProcessor& p)
                         {
                             set (p, id::transienttailreset, false);
                         } },
            SwitchCase { "bypass off", [] (TarvexAudioProcessor& p)
                         {
                             set (p, id::bypass, true);
                         },
                         [] (TarvexAudioProcessor& p)
                         {
                             set (p, id::bypass, false);
                         },
                         -110.0 },
            SwitchCase { "bypass on", {}, [] (TarvexAudioProcessor& p)
                         {
                             set (p, id::bypass, true);
                         },
                         -110.0 }),
        ::testing::Bool()),
    [] (const auto& testCase)
    {
        std::string name = std::get<0> (testCase.param).name;
        for (auto& ch : name)
            if (! std::isalnum ((unsigned char) ch))
                ch = '_';
        return name + (std::get<1> (testCase.param) ? "_offline" : "_realtime");
    });
