#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace hvk::render
{

// Opens an input file for JUCE's audio readers after checking its container
// against the file's real size, because JUCE 7's readers trust the lengths
// in it (a WAV metadata chunk is allocated at its declared length, and its
// text is parsed as XML).
//
// WAV (RIFF or RF64): the chunks are walked; a format chunk or a chunk before
// the audio that runs past the end of the file refuses the file. JUCE then
// reads a view of the file that holds only the format and the audio bytes
// the file really has (its length is still the one the header declares:
// wavAudioBytesPresent says how much of it a cut-short file holds); metadata
// never reaches JUCE.
// FLAC: metadata blocks must fit the file, and the stream information may
// not declare more samples than the rest of the file could hold.
// Anything else is opened as it is.
//
// Returns an empty string and the stream, or why the file is refused.
juce::String openCheckedAudioStream (const juce::File& file, std::unique_ptr<juce::InputStream>& stream);

// The audio bytes of a WAV file's data chunk that the file really holds;
// -1 when the file is not a WAV file that openCheckedAudioStream accepts.
juce::int64 wavAudioBytesPresent (const juce::File& file);

} // namespace hvk::render
