// Every input of the fuzzers' corpus (the seeds and every input that ever
// failed) through the same entry points, in the normal test suite.

#include "FuzzTargets.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Each file in a corpus folder becomes one named test case. The folder's name travels with the
// file from the listing to the test body, where it picks the entry point that gets the file's
// bytes.
struct CorpusInput
{
    std::string target;
    juce::File file;
};

void PrintTo (const CorpusInput& input, std::ostream* os)
{
    *os << input.target << "/" << input.file.getFileName();
}

std::vector<CorpusInput> corpus()
{
    std::vector<CorpusInput> inputs;

    // A name added here needs its own branch in the test body, or its files go to audioInput.
    for (const char* target : { "host_state", "preset_file", "state_attribute", "colour_scheme", "audio_input" })
    {
        const auto folder = juce::File (TARVEX_FUZZ_CORPUS).getChildFile (target);

        for (const auto& f : folder.findChildFiles (juce::File::findFiles, false))
            inputs.push_back ({ target, f });
    }

    // Directory listings come in no fixed order; sorting keeps the case order the same between
    // runs and machines.
    std::sort (inputs.begin(), inputs.end(), [] (const auto& a, const auto& b)
               {
                   return a.target + a.file.getFileName().toStdString() < b.target + b.file.getFileName().toStdString();
               });
    return inputs;
}

class FuzzCorpus : public ::testing::TestWithParam<CorpusInput>
{
};

TEST_P (FuzzCorpus, ReturnsWithoutCrashOrHang)
{
    const auto& input = GetParam();
    juce::MemoryBlock bytes;
    ASSERT_TRUE (input.file.loadFileAsData (bytes));
    const auto* data = static_cast<const uint8_t*> (bytes.getData());

    if (input.target == "host_state")
        hvk::fuzz::hostState (data, bytes.getSize());
    else if (input.target == "preset_file")
        hvk::fuzz::presetFile (data, bytes.getSize());
    else if (input.target == "state_attribute")
        hvk::fuzz::stateAttribute (data, bytes.getSize());
    else if (input.target == "colour_scheme")
        hvk::fuzz::colourScheme (data, bytes.getSize());
    else
        hvk::fuzz::audioInput (data, bytes.getSize());
}

std::string caseName (const ::testing::TestParamInfo<CorpusInput>& info)
{
    std::string name = info.param.target + "_" + info.param.file.getFileName().toStdString();

    // GoogleTest accepts only letters, digits and underscores, so a-b.wav under audio_input
    // becomes audio_input_a_b_wav. Names must stay unique: a-b.wav and a_b.wav in one folder would
    // collide. The cast keeps bytes above 127 from reaching isalnum as negative values.
    for (auto& c : name)
        if (! std::isalnum ((unsigned char) c))
            c = '_';

    return name;
}

// The folders are read at run time, so a new input needs no rebuild.
INSTANTIATE_TEST_SUITE_P (Inputs, FuzzCorpus, ::testing::ValuesIn (corpus()), caseName);
} // namespace
