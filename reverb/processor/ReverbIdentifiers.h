/*
 * Defines the keys by which the reverb's properties, envelope types and GUI events are looked up,
 * each as one inline juce::Identifier shared by all including sources. JUCE pools the text, so
 * comparing two keys compares pointers, while building one from a string can lock and allocate;
 * use these objects on the audio thread. The quoted text is the key itself: a value stored under
 * one spelling is not found under another.
 */
#pragma once

// The reverb's part of the state-tree vocabulary. The framework's own names
// ("params", "volume", "lookahead", ...), and the reverb's names that the
// editor framework reads ("timebase", "envelopes", the effect envelopes and
// enables), live in framework/core/Identifiers.h.

#include "framework/core/Identifiers.h"

namespace hvk::id
{
// Properties of "params" and the envelope tree types, in vocabulary order.
inline const juce::Identifier disperse { "disperse" };
inline const juce::Identifier rendersegment { "rendersegment" };
inline const juce::Identifier stereowidthhi { "stereowidthhi" };
inline const juce::Identifier stereowidthlo { "stereowidthlo" };
inline const juce::Identifier stereowidthxoverfreq { "stereowidthxoverfreq" };
inline const juce::Identifier stereobalance { "stereobalance" };
inline const juce::Identifier inputxover { "inputxover" };
// The matching fields of PublishedReverbSettings start at level 0, room size 10 and config 1 and
// keep those until other values are published.
inline const juce::Identifier reflectionslevel { "reflectionslevel" };
inline const juce::Identifier reflectionsroomsize { "reflectionsroomsize" };
inline const juce::Identifier reflectionsconfig { "reflectionsconfig" };
inline const juce::Identifier highcut { "highcut" };
inline const juce::Identifier highcutpoles { "highcutpoles" };
inline const juce::Identifier highcutslope { "highcutslope" };
inline const juce::Identifier lowcut { "lowcut" };
inline const juce::Identifier lowcutpoles { "lowcutpoles" };
inline const juce::Identifier lowcutslope { "lowcutslope" };
// Of each band's four settings only the enable switch has a field in PublishedReverbSettings.
inline const juce::Identifier peqaenabled { "peqaenabled" };
inline const juce::Identifier peqafreq { "peqafreq" };
inline const juce::Identifier peqagain { "peqagain" };
inline const juce::Identifier peqabandwidth { "peqabandwidth" };
inline const juce::Identifier peqbenabled { "peqbenabled" };
inline const juce::Identifier peqbfreq { "peqbfreq" };
inline const juce::Identifier peqbgain { "peqbgain" };
inline const juce::Identifier peqbbandwidth { "peqbbandwidth" };
inline const juce::Identifier enveditmode { "enveditmode" };
inline const juce::Identifier predelaybase { "predelaybase" };
inline const juce::Identifier leveldrylock { "leveldrylock" };
inline const juce::Identifier levelwetlock { "levelwetlock" };
inline const juce::Identifier changereverbtime { "changereverbtime" };     // GUI event, with "timems"
// Names a request, not a stored value: newRandomSeed() puts the drawn seed under "randomseed".
inline const juce::Identifier newnoiserandomseed { "newnoiserandomseed" }; // GUI event
inline const juce::Identifier predelayms { "predelayms" };
// Published both as a state and as an edge that stays set until takeUserTailResetEdge() reads and
// clears it.
inline const juce::Identifier usertailreset { "usertailreset" };
inline const juce::Identifier autotailreset { "autotailreset" };
inline const juce::Identifier transienttailreset { "transienttailreset" };
inline const juce::Identifier inputthreshold { "inputthreshold" };
// PublishedReverbSettings has no field for the ducking values.
inline const juce::Identifier duckingenabled { "duckingenabled" };
inline const juce::Identifier duckingamount { "duckingamount" };
inline const juce::Identifier duckingreleasetime { "duckingreleasetime" };
inline const juce::Identifier duckingmeter { "duckingmeter" };
} // namespace hvk::id
