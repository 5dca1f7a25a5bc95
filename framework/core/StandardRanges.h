#pragma once

// The framework's shared parameter ranges, built once at load.

#include "framework/core/ParameterRangeTypes.h"

namespace hvk
{
extern const ParameterRangeOnOff rangeOnOff;        // every on/off parameter
extern const ParameterRange rangeUnit;              // 0..1
extern const ParameterRange rangeUnitBipolar;       // -1..1
extern const ParameterRange rangePercent;           // 0..100 %
extern const ParameterRange& percentRange;          // the same object as rangePercent
extern const ParameterRange rangePercentBipolar;    // -100..100 %
extern const ParameterRange rangePercent200;        // 0..200 %, "off" at 0
extern const ParameterRange rangePercent200Bipolar; // -200..200 %, "off" at 0
extern const ParameterRange rangeGainDb40;          // -40..40 dB
extern const ParameterRange rangeGainDb40Inf;       // -40..40 dB, "-∞" at -40
extern const ParameterRangePower rangeOctaves8;     // 0.01..8 oct
extern const ParameterRange rangeGainDbHalfTo256;   // gain ratios 0.5..256 in dB
extern const ParameterRangeInt rangeInt1To16;
extern const ParameterRangeEvenInt rangeEvenInt1To16;
extern const ParameterRangeInt rangeInt1To17;         // "++" at 17
extern const ParameterRangeEvenInt rangeEvenInt2To18; // "++" at 17 and 18
extern const ParameterRangePower rangePower100;       // 0..100, skew 3
extern const ParameterRange rangeGainDb24;            // gain ratios 1/16..16 in dB
extern const ParameterRangePower rangeOctaves4;       // 0.01..4 oct
extern const ParameterRangeInt rangeInt1To16Default8;
extern const ParameterRange rangeOneTo100;
extern const ParameterRange rangeLevelDb;        // -120..30 dB
extern const ParameterRangeInt rangeInt0To16All; // "all" at 0
extern const ParameterRange rangeCents50;        // -50..50 cnt
extern const ParameterRange rangeScale4Bipolar;  // -4..4 x
extern const ParameterRange rangeZeroToTen;
extern const ParameterRangeMidiNote rangeMidiNote; // 0..127
} // namespace hvk
