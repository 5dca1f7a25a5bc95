/*
 * Declares the product editor's colour names as juce::Identifier constants and pairs them with
 * default values in one table. TarvexGUI::addProductColours walks that table and passes each row
 * to the ColourScheme before the saved scheme is loaded; the editor's controls then ask for their
 * colours by the same identifiers. A name gets its default through a table row, so a new colour
 * needs both a constant and a row.
 */
#pragma once

// Colour-scheme entries of the product editor, in declaration order. Each
// names one colour of hvk::ColourScheme; the editor gives them their defaults.
// The two the envelope editor draws with ("saturationisolines",
// "reflections") are among the framework's ids.

#include "framework/gui/ColourIds.h"

namespace hvk::colourid
{
// Being inline, each constant is one object shared by every source file that includes this header,
// so the addresses kept in okhslDefaults mean the same object everywhere.
inline const juce::Identifier envvolume { "envvolume" };
inline const juce::Identifier envdensity { "envdensity" };
inline const juce::Identifier envlowcut { "envlowcut" };
inline const juce::Identifier envlowcutpoles { "envlowcutpoles" };
inline const juce::Identifier envhighcut { "envhighcut" };
inline const juce::Identifier envhighcutpoles { "envhighcutpoles" };
inline const juce::Identifier envpeqafreq { "envpeqafreq" };
inline const juce::Identifier peqaenablebutton { "peqaenablebutton" };
inline const juce::Identifier envpeqagain { "envpeqagain" };
inline const juce::Identifier envpeqabandwidth { "envpeqabandwidth" };
inline const juce::Identifier peqbenablebutton { "peqbenablebutton" };
inline const juce::Identifier envpeqbfreq { "envpeqbfreq" };
inline const juce::Identifier envpeqbgain { "envpeqbgain" };
inline const juce::Identifier envpeqbbandwidth { "envpeqbbandwidth" };
inline const juce::Identifier envfxlowfreq { "envfxlowfreq" };
inline const juce::Identifier envfxhighfreq { "envfxhighfreq" };
inline const juce::Identifier chorusenablebutton { "chorusenablebutton" };
inline const juce::Identifier envchorusfreq { "envchorusfreq" };
inline const juce::Identifier envchorusdepth { "envchorusdepth" };
inline const juce::Identifier phasedistenablebutton { "phasedistenablebutton" };
inline const juce::Identifier envphasedist { "envphasedist" };
inline const juce::Identifier saturationenablebutton { "saturationenablebutton" };
inline const juce::Identifier envsaturation { "envsaturation" };
inline const juce::Identifier envstereowidthlow { "envstereowidthlow" };
inline const juce::Identifier envstereocrossover { "envstereocrossover" };
inline const juce::Identifier envstereowidthhigh { "envstereowidthhigh" };
inline const juce::Identifier envbalance { "envbalance" };
inline const juce::Identifier inputxover { "inputxover" };

// Default colours as OKHSL hue (degrees), saturation and lightness (percent),
// in the order above; "reflections" is a plain RGB colour instead.
struct OkhslDefault
{
    // Points at one of the constants and owns nothing; it must not be null, since
    // addProductColours dereferences it unchecked.
    const juce::Identifier* id;
    // Use whole numbers: addProductColours casts them to int, so 29.9 would arrive as 29.
    float hue, saturation, lightness;
};

// Related controls share a hue and differ in lightness: with hue 152 the low cut has 50 and its
// poles 45, the high cut 60 and its poles 55.
inline const OkhslDefault okhslDefaults[] = {
    { &envvolume, 29, 100, 50 },
    { &envdensity, 253, 100, 50 },
    { &envlowcut, 152, 100, 50 },
    { &envlowcutpoles, 152, 100, 45 },
    { &envhighcut, 152, 100, 60 },
    { &envhighcutpoles, 152, 100, 55 },
    { &envpeqafreq, 182, 100, 60 },
    { &peqaenablebutton, 182, 90, 65 },
    { &envpeqagain, 182, 100, 50 },
    { &envpeqabandwidth, 182, 100, 40 },
    { &peqbenablebutton, 122, 100, 70 },
    { &envpeqbfreq, 122, 100, 60 },
    { &envpeqbgain, 122, 100, 50 },
    { &envpeqbbandwidth, 122, 100, 40 },
    { &envfxlowfreq, 280, 100, 40 },
    { &envfxhighfreq, 280, 100, 60 },
    { &chorusenablebutton, 310, 100, 65 },
    { &envchorusfreq, 310, 100, 60 },
    { &envchorusdepth, 310, 100, 40 },
    { &phasedistenablebutton, 355, 100, 65 },
    { &envphasedist, 355, 100, 50 },
    { &saturationenablebutton, 330, 90, 65 },
    { &envsaturation, 330, 100, 50 },
    { &saturationisolines, 330, 100, 50 },
    { &envstereowidthlow, 240, 100, 40 },
    { &envstereocrossover, 240, 100, 50 },
    { &envstereowidthhigh, 240, 100, 60 },
    { &envbalance, 210, 100, 50 },
    { &inputxover, 270, 100, 50 },
};

// The same colour as the literal 0xFFE69100 in TarvexGUI::addProductColours: 230 is E6, 145 is 91
// and 0 is 00. Nothing ties the two together, so change both.
inline constexpr unsigned char reflectionsRed = 230, reflectionsGreen = 145, reflectionsBlue = 0;
} // namespace hvk::colourid
