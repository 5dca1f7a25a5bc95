#pragma once

#include "reverb/engine/ZpkDesign.h"

#include <cstddef>

namespace hvk
{

// Where the cascade of n sections keeps section i's matched record and its
// correction record.
std::size_t matchedRecordIndex (std::size_t i) noexcept;
std::size_t correctionRecordIndex (std::size_t i, std::size_t n) noexcept;

// Maps n analog sections to z-plane records with their DC gain matched.
// Section i lands in record 2i - (i mod 2): 0, 1, 4, 5, 8, 9, ... Audio thread.
void matchedZTransform (const ZpkSection* analog, std::size_t n, ZpkDesign<32>& digital);

// Adds one correction record per analog section where the matched section's
// power near the Nyquist frequency differs from the analog one (records
// 4k+2, 4k+3 for the pair 2k, 2k+1; right after an unpaired last section).
// Audio thread.
void designNyquistCorrection (const ZpkSection* analog, std::size_t n, ZpkDesign<32>& digital,
                              std::size_t recordCount);

// |H_s(j f)|^2 / |M(e^(j 2 pi f))|^2, stepping f down by 1e-4 while the
// denominator is exactly 0.
double analogDigitalPowerRatio (const ZpkSection& analog, const ZpkSection& digital, double f);

// Keeps the poles of a correction section inside the radius 0.999, dragging
// nearby zeros along so the section's shape changes little.
void limitCorrectionPoles (ZpkSection& correction);

// |H(e^(j 2 pi f))|^2 of one z-plane record, gain included.
double digitalPowerResponse (const ZpkSection& record, double f);
// |H(j f)|^2 of one s-plane section, gain included.
double analogPowerResponse (const ZpkSection& section, double f);

} // namespace hvk
