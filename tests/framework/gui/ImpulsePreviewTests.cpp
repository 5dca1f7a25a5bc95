/*
 * Checks the picture drawn behind the envelope graph from an impulse source, first its small
 * column and level functions, then whole renders. A fake source supplies fixed envelopes,
 * reflections and a filter, and counts the calls made to it. The render tests pass it with a
 * display of known size to renderImpulsePreview, then read the image left in the state object. One
 * source is silent and must leave a plain background, the other is loud and must leave visible
 * structure.
 */
#include "framework/gui/EnvelopeEditorCS.h"
#include "framework/gui/GraphDisplay.h"
#include "framework/gui/ImpulsePreview.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Answers with fixed values, the seed included, so that nothing in the source varies between runs.
// Volume and reflection level start silent, and a test raises them.
struct FakeSource : hvk::ImpulsePreviewSource
{
    void pullSettings() override { ++pulls; }
    float envelopeValue (const juce::Identifier& type, double t) override
    {
        // A straight fall to zero at 1500. The display's time axis ends at 1000, so a third of the
        // volume is left at its right edge.
        if (type == juce::Identifier ("volume"))
            return volume * (float) juce::jmax (0.0, 1.0 - t / 1500.0);
        if (type == juce::Identifier ("fxmaxfreq"))
            return 1.0f;
        return 0.0f;
    }
    bool isEnabled (const juce::Identifier&) override { return false; }
    int getRandomSeed() override { return 1234; }
    float getReflectionsLevelDb() override { return reflectionsDb; }
    void generateReflectionTaps (int, float, std::vector<juce::Point<float>>& taps) override
    {
        ++tapCalls;
        taps = { { 0.0f, 1.0f }, { 200.0f, 0.5f } };
    }
    // A first-order low-pass at 1 kHz (48 kHz rate).
    void applyDisplayResponse (const float* f, int n, float* energies, double, double) override
    {
        // The frequencies are fractions of the sample rate, hence the division by 1000 / 48000.
        // The energies are scaled in place, and at the corner frequency the factor is 1 / (1 + 1)
        // = 0.5.
        ++responses;
        for (int i = 0; i < n; ++i)
            energies[i] *= 1.0f / (1.0f + std::pow (f[i] / (1000.0f / 48000.0f), 2.0f));
    }

    float volume = 0.0f;
    float reflectionsDb = -60.0f;
    int pulls = 0, tapCalls = 0, responses = 0;
};

struct PreviewDisplay : hvk::GraphDisplay
{
    PreviewDisplay()
    {
        setSize (600, 300);
        time.set (0.0, 1000.0, 0.0f, 600.0f);
        value.set (0.0, 1.0, 300.0f, 0.0f);
        // The base takes pointers to the two member axes, so they must live as long as the display
        // is used.
        xAxis = &time;
        yAxis = &value;
    }
    hvk::DisplayAxisLinear time, value;
};

TEST (ImpulsePreviewMath, LevelCurveAndFastLog2)
{
    EXPECT_EQ (hvk::reflectionLevelCurve (0.0f), 0.0f);
    EXPECT_NEAR (hvk::reflectionLevelCurve (1.0f), 1.0f, 1e-5);
    // The true logarithm of 0 is minus infinity. The fast version gives a finite floor instead, so
    // silence can go through further arithmetic.
    EXPECT_EQ (hvk::fastLog2 (0.0f), -127.0f);
    for (float g : { 1.0e-6f, 0.001f, 0.3f, 1.0f, 5.0f, 1000.0f })
        EXPECT_NEAR (hvk::fastLog2 (g), std::log2 (g), 0.01) << g;
}

TEST (ImpulsePreviewMath, ReflectionSpreadsOverThreeColumnsAndSmearFallsSixDbPerColumn)
{
    std::vector<float> a (20, 0.0f);
    // q is w lowered by 6 dB, about 0.401. The fraction 0.25 moves column 9 a quarter of the way
    // from w down to q, about 0.700, and column 11 a quarter of the way from q up to w, about
    // 0.501.
    const float w = 0.8f, q = 0.50118715f * w;
    hvk::addReflectionToColumns (a, 10.25f, w);
    EXPECT_FLOAT_EQ (a[9], w - 0.25f * (w - q));
    EXPECT_FLOAT_EQ (a[10], w);
    EXPECT_FLOAT_EQ (a[11], q + 0.25f * (w - q));
    hvk::addReflectionToColumns (a, 0.5f, w);
    EXPECT_EQ (a[0], 0.0f) << "a tap in column 0 or before is skipped";

    std::vector<float> b (7, 0.0f);
    b[3] = 1.0f;
    hvk::smearColumns (b);
    EXPECT_FLOAT_EQ (b[2], 0.50118715f);
    EXPECT_FLOAT_EQ (b[4], 0.50118715f);
    // Three columns from the peak the level has fallen three times by 6 dB, to about 0.126.
    EXPECT_FLOAT_EQ (b[0], 0.50118715f * 0.50118715f * 0.50118715f);
}

TEST (ImpulsePreview, SilenceShowsOnlyTheBackground)
{
    PreviewDisplay display;
    FakeSource source;
    hvk::ImpulsePreviewState state;
    for (const bool dark : { true, false })
    {
        // The state is used for both renders, so the second one must replace the black picture
        // with a white one.
        hvk::renderImpulsePreview (state, source, display, true, juce::Colours::magenta, dark, 1.0f);
        ASSERT_NE (state.image, nullptr);
        const auto expected = dark ? juce::Colours::black : juce::Colours::white;
        for (int x = 0; x < 600; x += 37)
            for (int y = 0; y < 300; y += 23)
                ASSERT_EQ (state.image->getPixelAt (x, y), expected) << x << "," << y;
    }
    EXPECT_EQ (source.tapCalls, 0) << "reflections at -60 dB add nothing";
    // The 600 pixel wide display takes 602 responses per render, two more than it has columns.
    EXPECT_EQ (source.responses, 2 * 602) << "one filter response per column and render";
}

TEST (ImpulsePreview, ALoudTailIsDrawnAsAReliefAtTheRequestedResolution)
{
    PreviewDisplay display;
    FakeSource source;
    source.volume = 1.0f;
    source.reflectionsDb = 0.0f;
    hvk::ImpulsePreviewState state;
    hvk::renderImpulsePreview (state, source, display, true, juce::Colours::magenta, true, 2.0f);
    ASSERT_NE (state.image, nullptr);
    EXPECT_EQ (state.image->getWidth(), 2 * display.getWidth()) << "the requested resolution, 2 pixels per display pixel";
    EXPECT_EQ (state.image->getHeight(), 2 * display.getHeight());
    EXPECT_EQ (source.tapCalls, 1);

    // Samples a coarse grid of 172 by 120 points, so the required 100 lit points are a small share
    // of it.
    int lit = 0;
    for (int x = 0; x < 1200; x += 7)
        for (int y = 0; y < 600; y += 5)
            lit += state.image->getPixelAt (x, y).getBrightness() > 0.05f ? 1 : 0;
    EXPECT_GT (lit, 100) << "the textured level field shows a lit relief";

    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("impulse_preview.png");
    // JUCE's output stream appends to an existing file, so an old picture is removed first. The
    // file is not checked, and if it cannot be opened the test still passes.
    file.deleteFile();
    if (auto stream = file.createOutputStream())
        juce::PNGImageFormat().writeImageToStream (*state.image, *stream);
}
} // namespace
