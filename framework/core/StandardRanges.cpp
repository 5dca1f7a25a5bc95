/*
 * Builds the shared range constants during static initialisation, in the order written. Each one
 * starts as a plain range, passes by value through helpers that add tick marks and named values,
 * and ends as a const object. The extern declarations in the header give these constants external
 * linkage, which const objects at namespace scope otherwise lack. Static initialisers in other
 * source files have no guaranteed order relative to these, so they cannot count on finding them
 * built.
 */
#include "framework/core/StandardRanges.h"

#include "framework/core/ProductValueFormatters.h"

namespace hvk
{
namespace
{
// Being a template keeps the concrete type: a ParameterRangeInt comes back as one, not sliced to
// its base, so its overrides survive. The range is a copy, which lets a temporary be adjusted
// before it becomes const.
template <typename Range>
Range withTicks (Range r, bool mirror, std::vector<float> major, std::vector<float> medium, std::vector<float> minor)
{
    r.setTicks (mirror, major, medium, minor);
    return r;
}

template <typename Range>
Range withName (Range r, const juce::String& name, float value)
{
    r.setSpecialValueName (name, value);
    return r;
}

// A function is needed because displayTextFn is assigned after construction, which the const
// rangePercent would not allow.
ParameterRange percentWithDisplay()
{
    auto r = withTicks (ParameterRange (0.0f, 100.0f, 0.0f, "%"), false, { 0, 50, 100 }, { 25, 75 }, { 12.5f, 37.5f, 62.5f, 87.5f });
    r.displayTextFn = pr::twoDigitsStripped;
    return r;
}

// The decibel values of gain ratios: 3.0103 dB is sqrt(2), 6.0206 dB is 2, ...
constexpr float db2 = 3.0103f, db4 = 6.0206f, db8 = 9.0309f, db16 = 12.0412f, db64 = 18.0618f, db256 = 24.0824f,
                db1024 = 30.103f, db4096 = 36.1236f, db16384 = 42.1442f, db65536 = 48.1648f;
} // namespace

const ParameterRangeOnOff rangeOnOff {};

const ParameterRange rangeUnit = withTicks (ParameterRange (0.0f, 1.0f, 0.0f), false, { 0, 0.5f, 1 }, { 0.25f, 0.75f }, { 0.125f, 0.375f, 0.625f, 0.875f });

// With mirror set, only the positions from zero upwards are listed, although the range starts at
// -1.
const ParameterRange rangeUnitBipolar = withTicks (ParameterRange (-1.0f, 1.0f, 0.0f), true, { 0, 1 }, { 0.5f }, { 0.25f, 0.75f });

const ParameterRange rangePercent = percentWithDisplay();
const ParameterRange& percentRange = rangePercent;

const ParameterRange rangePercentBipolar = withTicks (ParameterRange (-100.0f, 100.0f, 0.0f, "%"), true, { 0, 50, 100 }, { 25, 75 }, { 12.5f, 37.5f, 62.5f, 87.5f });

// The name sits on the minimum, which is also the default, so a fresh parameter reads "off".
const ParameterRange rangePercent200 = withName (withTicks (ParameterRange (0.0f, 200.0f, 0.0f, "%"), false, { 0, 100, 200 }, { 25, 50, 75, 125, 150, 175 }, {}), "off", 0.0f);

const ParameterRange rangePercent200Bipolar = withName (withTicks (ParameterRange (-200.0f, 200.0f, 0.0f, "%"), true, { 0, 100, 200 }, { 50, 150 }, { 25, 75, 125, 175 }), "off", 0.0f);

const ParameterRange rangeGainDb40 = withTicks (ParameterRange (-40.0f, 40.0f, 0.0f, "dB"), true, { 0, 12, 24, 36 }, { 6, 18, 30 }, { 3, 9, 15 });

// Mirror is off here, so negative ticks are written out. The sign is given as UTF-8 bytes through
// CharPointer_UTF8, because a juce::String built from a plain char pointer expects ASCII.
const ParameterRange rangeGainDb40Inf = withName (withTicks (ParameterRange (-40.0f, 40.0f, 0.0f, "dB"), false, { -40, -24, -12, 0, 12, 24, 36 }, { -30, -18, -6, 0, 6, 18, 30 }, { -9, -3, 3, 9 }),
                                                  juce::String ("-") + juce::String (juce::CharPointer_UTF8 ("\xe2\x88\x9e")), -40.0f);

// The third argument is the default, 1 octave, and the last one is the skew of the power curve.
const ParameterRangePower rangeOctaves8 = withTicks (ParameterRangePower (0.01f, 8.0f, 1.0f, "oct", 2.0f), false, { 0.01f, 1, 8 }, { 0.1f, 0.25f, 0.5f, 2, 4 }, { 0.02f, 0.05f, 0.2f, 0.5f });

// The number in a constant's name is the square of its gain ratio: db65536 is 48.1648 dB, a ratio
// of 256, and -db4 is a ratio of 0.5.
const ParameterRange rangeGainDbHalfTo256 = withTicks (ParameterRange (-db4, db65536, 0.0f, "dB"), false, { -db4, 0, db16, db256, db65536 }, { db4096 }, { -db2, db2, db4, db64, db1024, db16384 });

const ParameterRangeInt rangeInt1To16 = withTicks (ParameterRangeInt (1.0f, 16.0f, 2.0f), false, { 2, 4, 8, 16 }, { 6, 10, 12, 14 }, {});

const ParameterRangeEvenInt rangeEvenInt1To16 = withTicks (ParameterRangeEvenInt (1.0f, 16.0f, 2.0f), false, { 2, 16 }, { 4, 8 }, {});

// 17 lies one past the last plain count, 16, and carries the name instead of a number.
const ParameterRangeInt rangeInt1To17 = withName (withTicks (ParameterRangeInt (1.0f, 17.0f, 2.0f), false, { 2, 16 }, { 4, 8 }, {}), "++", 17.0f);

// The name calls nest because each sets one value, and both 17 and 18 must read "++".
const ParameterRangeEvenInt rangeEvenInt2To18 = withName (withName (withTicks (ParameterRangeEvenInt (2.0f, 18.0f, 2.0f), false, { 2, 16 }, { 4, 8 }, {}), "++", 17.0f), "++", 18.0f);

const ParameterRangePower rangePower100 = withTicks (ParameterRangePower (0.0f, 100.0f, 2.0f, {}, 3.0f), false, { 0, 1, 2, 4, 8, 32, 100 }, { 0.25f, 0.5f, 3, 16 }, {});

const ParameterRange rangeGainDb24 = withTicks (ParameterRange (-db256, db256, 0.0f, "dB"), true, { 0, db16, db256 }, { db4096 }, { db2, db4, db8, db64 });

const ParameterRangePower rangeOctaves4 = withTicks (ParameterRangePower (0.01f, 4.0f, 1.0f, "oct", 2.0f), false, { 0.01f, 1, 4 }, { 0.1f, 0.25f, 0.5f, 2 }, {});

// Differs from rangeInt1To16 only in its default, 8 instead of 2.
const ParameterRangeInt rangeInt1To16Default8 = withTicks (ParameterRangeInt (1.0f, 16.0f, 8.0f), false, { 2, 4, 8, 16 }, { 6, 10, 12, 14 }, {});

// The default lies below the minimum on purpose.
const ParameterRange rangeOneTo100 = withTicks (ParameterRange (1.0f, 100.0f, 0.0f), false, { 0.1f, 1, 10, 100 }, { 0.2f, 0.5f, 2, 5, 20, 50 }, {});

// Constructed directly, so unlike its neighbours it is given no tick marks here.
const ParameterRange rangeLevelDb (-120.0f, 30.0f, 0.0f, "dB");

const ParameterRangeInt rangeInt0To16All = withName (withTicks (ParameterRangeInt (0.0f, 16.0f, 0.0f), false, { 0, 16 }, {}, {}), "all", 0.0f);

const ParameterRange rangeCents50 = withTicks (ParameterRange (-50.0f, 50.0f, 0.0f, "cnt"), true, { 0, 50 }, { 25 }, {});

// Both signs are listed by hand because the ticks are not symmetric: 2 is a major tick, -2 a
// medium one.
const ParameterRange rangeScale4Bipolar = withTicks (ParameterRange (-4.0f, 4.0f, 0.0f, "x"), false, { 1, 2, 4, 0, -1, -4 }, { 1.5f, 3, 0.5f, -2 }, {});

const ParameterRange rangeZeroToTen = withTicks (ParameterRange (0.0f, 10.0f, 5.0f), false, { 0, 5, 10 }, { 1, 2, 3, 4, 6, 7, 8, 9 }, {});

// The medium ticks are 12 notes apart, one for each octave from note 0 to 120.
const ParameterRangeMidiNote rangeMidiNote = withTicks (ParameterRangeMidiNote (0.0f, 127.0f, 0.0f), false, { 0, 127 }, { 0, 12, 24, 36, 48, 60, 72, 84, 96, 108, 120 }, {});
} // namespace hvk
