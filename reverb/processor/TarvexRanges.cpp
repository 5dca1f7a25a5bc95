/*
 * Builds the constant ranges that give the reverb's settings their bounds, defaults, units, ticks
 * and texts. Each passes through make, where a lambda finishes a range before it becomes const;
 * plain lists of choices and the beats readout are constructed directly. The order of definitions
 * counts, since they are initialised from top to bottom: the unit strings come first,
 * crossoverFrequencyRange copies frequencyRange, and the beat and metre ranges read the bounds of
 * the millisecond ones. TarvexAudioProcessor::setupData hands the addresses of several to the host
 * parameters, which relies on the ranges living as long as the module is loaded.
 */
#include "reverb/processor/TarvexRanges.h"

#include "reverb/processor/ParameterTexts.h"

namespace hvk::pr
{
namespace
{
// Escaped bytes go through CharPointer_UTF8 because juce::String's plain char constructor expects
// ASCII.
const juce::String beatUnit { juce::CharPointer_UTF8 ("\xe2\x99\xa9") }; // quarter note
const juce::String perSecondUnit { juce::CharPointer_UTF8 ("s\xe2\x81\xbb\xc2\xb9") };

// Lets ticks be listed in a display unit while the range holds another: with msPerMetre as the
// factor, a tick at 10 m is stored as 10 * msPerMetre milliseconds.
std::vector<float> scaled (std::initializer_list<float> values, float factor)
{
    std::vector<float> out;
    for (float v : values)
        out.push_back (v * factor);
    return out;
}

// Range is deduced as the concrete class, so nothing is sliced down to ParameterRange and the
// lambda's auto& reaches the members of the derived type. The range is taken by value, changed in
// place and returned, which lets the caller's constant be const.
template <typename Range, typename Build>
Range make (Range range, Build&& build)
{
    build (range);
    return range;
}
} // namespace

// Each range: class and bounds, then ticks, then special names (they store
// their normalised position, so the curve must be final), then texts.

const ParameterRangePower dryWetLevelRange = make (ParameterRangePower (-80.0f, 20.0f, 0.0f, "dB", 0.5f), [] (auto& r)
                                                   {
                                                       r.setTicks (false, { -80, 0, 20 }, { -60, -50, -40, -30, -20, -10, 10 }, { -15, -6, -3, 3, 6 });
                                                       // "off" sits on the minimum. If the lower bound
                                                       // moves, this value has to move with it.
                                                       r.setSpecialValueName ("off", -80.0f);
                                                   });

const ParameterRangePower roomSizeRange = make (ParameterRangePower (1.0f, 100.0f, 10.0f, "m", 2.0f), [] (auto& r)
                                                {
                                                    r.setTicks (false, { 1, 5, 20, 50, 100 }, { 3, 10, 30, 70 }, {});
                                                });

const ParameterRangeStrings reflectionsConfigRange { juce::StringArray { "sparse", "normal", "dense" } };

const ParameterRangePower densityRange = make (ParameterRangePower (5.0f, 12000.0f, 8000.0f, perSecondUnit, 3.0f), [] (auto& r)
                                               {
                                                   r.setTicks (false, { 5, 1000, 4000, 12000 }, { 20, 100, 500, 2000, 8000 }, {});
                                                   // These two are opposite directions of one text
                                                   // form: a change to what densityToText writes has to
                                                   // be matched in densityFromText, or a shown value
                                                   // can no longer be typed back.
                                                   r.valueToTextFn = densityToText;
                                                   r.textToValueFn = densityFromText;
                                                   r.displayTextFn = densityDisplayText;
                                               });

const ParameterRange levelRange = make (ParameterRange (-60.0f, 0.0f, 0.0f, "dB"), [] (auto& r)
                                        {
                                            r.setTicks (false, { -48, -24, 0 }, { -60, -36, -12, -6 }, {});
                                            // Here "off" is at -60 dB, not at -80 dB as for the
                                            // dry and wet levels, so the two ranges cannot stand
                                            // in for each other.
                                            r.setSpecialValueName ("off", -60.0f);
                                            r.displayTextFn = levelDisplayText;
                                        });

const ParameterRangePan balanceRange = make (ParameterRangePan (-100.0f, 100.0f, 0.0f), [] (auto& r)
                                             {
                                                 r.significantDigits = 1;
                                                 // The flag is true just for this range and
                                                 // eqGainRange, both symmetrical about 0, and their
                                                 // lists name only values from 0 up.
                                                 r.setTicks (true, { 0, 100 }, { 50 }, { 25, 75 });
                                                 r.valueToTextFn = balanceToText;
                                                 r.textToValueFn = balanceFromText;
                                             });

// The default 0 lies below the minimum; nothing reads it.
const ParameterRangeFrequency frequencyRange = make (ParameterRangeFrequency (10.0f, 25000.0f, 0.0f, "Hz"), [] (auto& r)
                                                     {
                                                         r.setTicks (false, { 25, 100, 1000, 10000 }, { 10, 500, 5000 }, { 50, 200, 2000, 20000 });
                                                         r.displayTextFn = frequencyDisplayText;
                                                     });

// Starts from a full copy, so bounds, ticks and display text come from frequencyRange and a change
// there reaches this range too.
const ParameterRangeFrequency crossoverFrequencyRange = make (ParameterRangeFrequency (frequencyRange), [] (auto& r)
                                                              {
                                                                  r.setSpecialValueName ("off", 10.0f);
                                                                  // Replaces the inherited default of 0, which lies
                                                                  // below the minimum of 10 Hz. Setting it after the
                                                                  // special name is harmless, as it moves neither
                                                                  // bounds nor curve.
                                                                  r.defaultValue = 100.0f;
                                                              });

const ParameterRange eqGainRange = make (ParameterRange (-40.0f, 40.0f, 6.0f, "dB"), [] (auto& r)
                                         {
                                             r.setTicks (true, { 0, 24 }, { 12, 36 }, { 3, 6 });
                                             r.displayTextFn = magnitudeDisplayText;
                                         });

const ParameterRange stereoWidthRange = make (ParameterRange (0.0f, 150.0f, 0.0f, "%"), [] (auto& r)
                                              {
                                                  r.setTicks (false, { 0, 50, 100, 150 }, { 25, 75, 125 }, {});
                                                  r.displayTextFn = percentDisplayText;
                                              });

const ParameterRangePower eqBandwidthRange = make (ParameterRangePower (0.02f, 8.0f, 1.0f, "oct", 2.5f), [] (auto& r)
                                                   {
                                                       r.setTicks (false, { 0.1f, 1, 4 }, { 0.5f, 2, 8 }, { 0.25f });
                                                       r.displayTextFn = octavesDisplayText;
                                                   });

// The bounds are shared: the metre and beat ranges below read them from here, so changing 500 ms
// changes all three.
const ParameterRangePower preDelayMsRange = make (ParameterRangePower (0.0f, 500.0f, 3.0f, "ms", 3.0f), [] (auto& r)
                                                  {
                                                      r.setTicks (false, { 0, 1, 10, 100, 500 }, { 3, 5, 20, 50, 200, 300, 400 }, {});
                                                  });

// Still holds milliseconds; only ticks and texts are in metres. The default of msPerMetre
// milliseconds is therefore exactly 1 m, unlike the 3 ms default of the millisecond range.
const ParameterRangePower preDelayMetersRange = make (
    ParameterRangePower (preDelayMsRange.minimum, preDelayMsRange.maximum, msPerMetre, "m", 3.0f), [] (auto& r)
    {
        r.setTicks (false,
                    scaled ({ 0.1f, 1, 10, 20, 50, 100, 150 }, msPerMetre),
                    scaled ({ 0.5f, 5, 50 }, msPerMetre),
                    scaled ({ 0.2f, 2, 3, 4 }, msPerMetre));
        r.valueToTextFn = metersToText;
        r.textToValueFn = metersFromText;
    });

// The clamp keeps the default inside the bounds should either be edited; with 3 ms in 0 to 500 it
// changes nothing.
const ParameterRangePower preDelayBeatsRange = make (
    ParameterRangePower (preDelayMsRange.minimum, preDelayMsRange.maximum,
                         std::clamp (preDelayMsRange.defaultValue, preDelayMsRange.minimum, preDelayMsRange.maximum),
                         beatUnit, 2.0f),
    [] (auto& r)
    {
        // The ticks are fractions of 500 ms, the length of a quarter note at 120 BPM, the tempo
        // the processor starts with: 250 is a half of it, 166.66667 a third and 7.8125 a 64th.
        r.setTicks (false, { 0, 7.8125f, 31.25f, 125, 250, 375, 500 }, { 15.625f, 62.5f, 83.333336f, 166.66667f }, { 41.666668f });
        r.valueToTextFn = beatsToText;
        r.textToValueFn = beatsFromText;
    });

const ParameterRangeReverbTimeMs reverbTimeMsRange = make (ParameterRangeReverbTimeMs (0.1f, 20000.0f, 1000.0f, "ms", 3.0f), [] (auto& r)
                                                           {
                                                               r.setTicks (false, { 0.1f, 1000, 10000, 20000 }, { 10, 100, 500, 2000, 5000 }, {});
                                                               // Only the parser is replaced; writing the text is
                                                               // left to the range class.
                                                               r.textToValueFn = secondsFromText;
                                                           });

const ParameterRangePower reverbTimeBeatsRange = make (
    ParameterRangePower (reverbTimeMsRange.minimum, reverbTimeMsRange.maximum,
                         std::clamp (reverbTimeMsRange.defaultValue, reverbTimeMsRange.minimum, reverbTimeMsRange.maximum),
                         beatUnit, 3.0f),
    [] (auto& r)
    {
        // On the same 500 ms quarter note, 2000 is four beats and 16000 is 32. The last tick of
        // the first list reads r.maximum, so it follows the upper bound of reverbTimeMsRange.
        r.setTicks (false, { 0.1f, 250, 500, 2000, 4000, 8000, r.maximum }, { 62.5f, 125, 1000, 1500, 3000, 6000, 12000, 16000 }, { 166.66667f });
        r.valueToTextFn = beatsToText;
        r.textToValueFn = beatsFromText;
    });

const ParameterRange pointWeightRange = make (ParameterRange (0.0f, 2.0f, 0.0f), [] (auto& r)
                                              {
                                                  r.setTicks (false, { 0, 1, 2 }, {}, {});
                                                  r.valueToTextFn = pointWeightToText;
                                              });

// normalisedPoles in TarvexProcessorState.cpp repeats this range's inverse as a formula of its
// own, giving about 0 for 0 poles and 1 for 10. Any change to the bounds or the curve must be made
// there too, or old slope settings are converted to the wrong pole count.
const ParameterRangeTarvexCutFilterPoles cutFilterPolesRange = make (ParameterRangeTarvexCutFilterPoles (0.0f, 10.0f, 1.0f), [] (auto& r)
                                                                     {
                                                                         r.setTicks (false, { 0, 1, 2, 8, 10 }, { 0.5f, 2, 4 }, { 0.25f, 1.5f, 3, 5, 6, 7, 9 });
                                                                     });

const ParameterRangeFrequency chorusRateRange = make (ParameterRangeFrequency (0.25f, 25.0f, 1.0f, "Hz"), [] (auto& r)
                                                      {
                                                          r.setTicks (false, { 0.25f, 1, 10 }, { 0.5f, 2, 5, 25 }, {});
                                                          r.displayTextFn = rateDisplayText;
                                                      });

// Ticks beyond the maximum are kept: the display clips them.
const ParameterRange saturationGainRange = make (ParameterRange (0.0f, 40.0f, 12.0f, "dB"), [] (auto& r)
                                                 {
                                                     r.setTicks (false, { 0, 24, 48 }, { 12, 36, 60 }, { 3, 6, 18 });
                                                     r.displayTextFn = magnitudeDisplayText;
                                                 });

// The order of the entries is the meaning of the value: 0 is milliseconds, 1 is beats.
const ParameterRangeStrings timeBaseRange { juce::StringArray { juce::String ("ms"), beatUnit } };

// Beats is entry 2 here but entry 1 in timeBaseRange, so one index cannot serve to test both
// settings for beats.
const ParameterRangeStrings preDelayBaseRange { juce::StringArray { juce::String ("ms"), juce::String ("m"), beatUnit } };

const ParameterRange inputThresholdRange = make (ParameterRange (-60.0f, 10.0f, -10.0f, "dB"), [] (auto& r)
                                                 {
                                                     r.setTicks (false, { -60, 0, 10 }, { -50, -40, -30, -20, -10 }, {});
                                                 });

// setupData also limits values to this range before they reach the detector, so 50 ms is the
// longest lookahead that callback can request.
const ParameterRange lookaheadRange = make (ParameterRange (0.0f, 50.0f, 10.0f, "ms"), [] (auto& r)
                                            {
                                                r.setTicks (false, { 0, 10, 50 }, { 1, 5, 20, 30, 40 }, {});
                                                r.setSpecialValueName ("off", 0.0f);
                                            });

// Goes beyond 100 % on purpose of the scale: the callback in setupData multiplies by 0.01, so the
// detector receives 0 to 4.
const ParameterRangePower duckingAmountRange = make (ParameterRangePower (0.0f, 400.0f, 100.0f, "%", 2.0f), [] (auto& r)
                                                     {
                                                         r.setTicks (false, { 0, 100, 200, 400 }, { 25, 50, 150, 300 }, {});
                                                         r.setSpecialValueName ("off", 0.0f);
                                                     });

// The minimum is above zero, which keeps a release time of 0 from reaching the detector through
// the callback in setupData.
const ParameterRangePower duckingReleaseRange = make (ParameterRangePower (20.0f, 5000.0f, 500.0f, "ms", 3.0f), [] (auto& r)
                                                      {
                                                          r.setTicks (false, { 20, 100, 1000, 5000 }, { 50, 200, 500, 2000 }, {});
                                                      });

// Nine entries, numbered 0 to 8. sanitizeLoadedState limits the loaded time grid to the same 0 to
// 8, so an entry added here also needs the higher limit there. New entries go at the end, since
// inserting one shifts the meaning of saved numbers.
const ParameterRangeStrings timeGridRange { juce::StringArray { "/1", "/2", "/3", "/4", "/5", "/6", "/8", "/12", "/16" } };

// Has neither unit, ticks nor text functions of its own, so it needs no make.
const ParameterRange beatsReadoutRange { 0.0f, 0.002f, 0.0f };
} // namespace hvk::pr
