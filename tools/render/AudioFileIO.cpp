#include "tools/render/AudioFileIO.h"

#include "tools/render/AudioInputCheck.h"

namespace hvk::render
{
namespace
{
void registerFormats (juce::AudioFormatManager& formats)
{
    formats.registerFormat (new juce::WavAudioFormat(), true);
    formats.registerFormat (new juce::FlacAudioFormat(), false);
}
} // namespace

juce::String openAudioInput (const juce::File& file, std::unique_ptr<juce::AudioFormatReader>& reader)
{
    reader.reset();
    const auto path = file.getFullPathName();
    if (! file.exists())
        return "input " + path + " does not exist";
    if (file.isDirectory())
        return "input " + path + " is a folder, not an audio file";

    std::unique_ptr<juce::InputStream> stream;
    if (auto error = openCheckedAudioStream (file, stream); error.isNotEmpty())
        return error;

    juce::AudioFormatManager formats;
    registerFormats (formats);
    reader.reset (formats.createReaderFor (std::move (stream)));
    if (reader == nullptr)
        return "cannot read input " + path + ": not a WAV or FLAC file that can be decoded";
    if (reader->numChannels < 1 || reader->numChannels > 2)
    {
        const auto n = (int) reader->numChannels;
        reader.reset();
        return "input " + path + " has " + juce::String (n) + " channels; only mono and stereo files can be rendered";
    }
    if (reader->sampleRate <= 0.0 || reader->lengthInSamples < 0)
    {
        reader.reset();
        return "input " + path + " has no valid sample rate or length";
    }
    return {};
}

juce::String checkOutputName (const juce::File& file)
{
    if (file.hasFileExtension ("wav") || file.hasFileExtension ("flac"))
        return {};
    return "output " + file.getFullPathName() + " must end in .wav or .flac";
}

AudioOutputFile::AudioOutputFile (const juce::File& t, bool integerFormat)
    : target (t), temp (t, juce::TemporaryFile::useHiddenFile), clipsAtFullScale (integerFormat)
{
}

AudioOutputFile::~AudioOutputFile()
{
    // Close before the temporary file deletes itself.
    writer.reset();
}

juce::String AudioOutputFile::create (const juce::File& target, double sampleRate, int numChannels,
                                      std::unique_ptr<AudioOutputFile>& result)
{
    result.reset();
    if (auto error = checkOutputName (target); error.isNotEmpty())
        return error;
    const auto folder = target.getParentDirectory();
    if (! folder.isDirectory())
        return "output folder " + folder.getFullPathName() + " does not exist";
    if (target.isDirectory())
        return "output " + target.getFullPathName() + " is a folder";

    const bool flac = target.hasFileExtension ("flac");
    std::unique_ptr<AudioOutputFile> file (new AudioOutputFile (target, flac));
    const auto tempFile = file->temp.getFile();

    auto stream = std::make_unique<juce::FileOutputStream> (tempFile);
    if (stream->failedToOpen())
        return "cannot write into " + folder.getFullPathName() + ": " + stream->getStatus().getErrorMessage();

    std::unique_ptr<juce::AudioFormat> format;
    if (flac)
        format = std::make_unique<juce::FlacAudioFormat>();
    else
        format = std::make_unique<juce::WavAudioFormat>();

    const int bits = flac ? 24 : 32;
    file->writer.reset (format->createWriterFor (stream.get(), sampleRate, (unsigned int) numChannels, bits, {}, 0));
    if (file->writer == nullptr)
        return "cannot write " + juce::String (flac ? "FLAC" : "WAV") + " at " + juce::String (sampleRate) + " Hz with "
               + juce::String (numChannels) + " channels";
    file->stream = stream.release(); // the writer owns it now

    result = std::move (file);
    return {};
}

bool AudioOutputFile::write (const juce::AudioBuffer<float>& buffer, int numSamples)
{
    if (clipsAtFullScale)
        for (int c = 0; c < buffer.getNumChannels(); ++c)
        {
            const float* x = buffer.getReadPointer (c);
            for (int i = 0; i < numSamples; ++i)
                clipped += (x[i] > 1.0f || x[i] < -1.0f) ? 1 : 0;
        }
    return writer != nullptr && writer->writeFromAudioSampleBuffer (buffer, 0, numSamples);
}

juce::String AudioOutputFile::commit()
{
    if (writer == nullptr)
        return "output " + target.getFullPathName() + " was not written";
    writer->flush(); // WAV: the header, so the stream's status covers it
    stream->flush();
    const auto status = stream->getStatus();
    writer.reset(); // finishes the file (FLAC's last frame)
    if (status.failed())
        return "cannot write " + target.getFullPathName() + ": " + status.getErrorMessage();
    if (! temp.overwriteTargetFileWithTemporary())
        return "cannot move the rendered file into place at " + target.getFullPathName();
    return {};
}

} // namespace hvk::render
