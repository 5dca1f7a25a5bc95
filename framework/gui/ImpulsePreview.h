#pragma once

// The picture of the reverb tail behind the envelope curves: the estimated
// level over time and frequency, shaded as a lit relief with contour lines.

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace hvk
{
class GraphDisplay;

// What the picture is estimated from. The product editor implements it on its
// own reverb data controller; the framework knows nothing of the product.
class ImpulsePreviewSource
{
public:
    virtual ~ImpulsePreviewSource() = default;

    // Takes the reflection settings and effect enables fresh from the tree.
    virtual void pullSettings() = 0;
    // Value (0..1) of the envelope of that type ("volume", "density", ...) at a time in ms.
    virtual float envelopeValue (const juce::Identifier& type, double timeMs) = 0;
    // Whether "phasedistenabled", "saturationenabled" or "chorusenabled" is on.
    virtual bool isEnabled (const juce::Identifier& enableProperty) = 0;
    virtual int getRandomSeed() = 0;
    // "reflectionslevel" in dB (-60 .. 0).
    virtual float getReflectionsLevelDb() = 0;
    // The early reflections at the given linear level: time in ms (x) and gain (y)
    // per tap, the direct path first.
    virtual void generateReflectionTaps (int maxTaps, float level, std::vector<juce::Point<float>>& taps) = 0;
    // Multiplies each energy by the envelope-driven filters' response at that
    // normalised frequency and time.
    virtual void applyDisplayResponse (const float* frequencies, int count, float* energies, double timeMs,
                                       double sampleRate) = 0;
};

// Buffers and cached image of the picture.
struct ImpulsePreviewState
{
    std::vector<float> rowFrequencies;
    std::vector<float> work;
    int width = 0, height = 0, scaledHeight = 0;
    std::vector<std::vector<float>> levelColumns, effectColumns;
    std::vector<std::vector<float>> levelColumnsScaled, effectColumnsScaled;
    std::vector<float> levelPair[2], effectPair[2];
    std::unique_ptr<juce::Image> image;
};

// The level curve of the reflections and the picture: a normalised level to a linear amplitude.
float reflectionLevelCurve (float x);

// One early reflection of gain w at a fractional column: the columns around it
// get w, with -6 dB towards the far side.
void addReflectionToColumns (std::vector<float>& amplitudes, float pixel, float w);
// Limits the fall of the amplitudes to -6 dB per column in both directions.
void smearColumns (std::vector<float>& amplitudes);

// log2 by a rational fit on the mantissa; 0 gives -127.
float fastLog2 (float g);

// Computes the picture into state.image: the display's time axis left to right,
// 10 Hz .. 25 kHz on its value axis, at `resolution` image pixels per display pixel.
void renderImpulsePreview (ImpulsePreviewState& state, ImpulsePreviewSource& data, GraphDisplay& display, bool withReflections,
                           const juce::Colour& isolineColour, bool darkBackground, float resolution);
} // namespace hvk
