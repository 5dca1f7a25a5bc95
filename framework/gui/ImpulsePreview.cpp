/*
 * Turns a volume envelope, early reflections and filter responses into a shaded image of level
 * over time and frequency. The passes of renderImpulsePreview() build on each other in a fixed
 * order: amplitude per pixel column, reflections, a limit on the fall between columns, filtering
 * to dB, texture, resampling, shading. From the filtering on there are two sets of columns: the
 * level set gives the light, the effect set the contours. Both live in ImpulsePreviewState and are
 * reallocated only when a size changes.
 */
#include "framework/gui/ImpulsePreview.h"

#include "framework/core/Identifiers.h"

#include "framework/gui/EnvelopeEditorCS.h"
#include "framework/gui/GraphDisplay.h"
#include "vector/hvvl.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace hvk
{
namespace
{

constexpr float minus6dB = 0.50118715f;
// The product's frequency range, 10 Hz .. 25 kHz, on a log2 scale.
const float log2Of10 = std::log2 (10.0f);
const float log2Span = std::log2 (25000.0f) - std::log2 (10.0f);

float smoothstep (float u) { return (3.0f - 2.0f * u) * u * u; }

float clamp01 (float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

// Value noise on the integer grid, -1 .. 1, from a 32-bit hash of the corners.
float valueNoise (float D, float E, std::uint32_t seed, std::uint32_t hashA)
{
    // The cast goes through a signed integer because a negative float has no defined conversion to
    // unsigned. The hash then wraps modulo 2^32, so cells on either side of zero still agree at
    // their shared corners.
    const float fi = std::floor (D), fj = std::floor (E);
    const auto i = (std::uint32_t) (std::int32_t) fi, j = (std::uint32_t) (std::int32_t) fj;
    auto h = [seed, hashA] (std::uint32_t ci, std::uint32_t cj)
    {
        return (float) (std::int32_t) (((seed + 1597334677u * cj) ^ (hashA + 346546891u * ci)) * 1597334677u);
    };
    const float se = smoothstep (E - fj), sd = smoothstep (D - fi);
    const float a0 = h (i, j) + (h (i, j + 1) - h (i, j)) * se;
    const float a1 = h (i + 1, j) + (h (i + 1, j + 1) - h (i + 1, j)) * se;
    return (a0 + (a1 - a0) * sd) * 4.656612873e-10f; // 2^-31
}

// A parabolic sine after reducing the phase to -pi .. pi.
float sinApprox (float phi)
{
    // The float 6.2831855 is about 1.75e-7 larger than 2 pi, so each turn taken off removes that
    // much too much, and the last term puts it back.
    const float turns = std::round (phi / 6.2831855f);
    phi = (phi - turns * 6.2831855f) + turns * 1.7484555e-7f;
    const float y = 1.2688411f * phi - 0.40225944f * phi * std::abs (phi);
    return y + 0.21792176f * (y * std::abs (y) - y);
}
} // namespace

float reflectionLevelCurve (float x)
{
    const float s = x * x;
    return s * s * ((3.026927f * x - 4.784208f) * s + (3.5230207f * x - 1.0153723f)) + (0.23429306f * x + 0.0052235373f) * s
           + 0.010115712f * x;
}

float fastLog2 (float g)
{
    std::uint32_t bits;
    std::memcpy (&bits, &g, sizeof (bits));
    // The exponent bias is 127, but 128 is taken off because a mantissa in 2 .. 4 itself
    // contributes 1 .. 2: g = 1 gives -1 + 1 = 0. The sign bit is masked away.
    const int e = (int) ((bits >> 23) & 0xff) - 128;
    bits = (bits & 0x007fffffu) | 0x40000000u; // mantissa with the exponent of 2.0: m in [2, 4)
    float m;
    std::memcpy (&m, &bits, sizeof (m));
    return (0.7114995f * m * m + 2.1369512f * m - 2.8286488f) / (0.12113383f * m * m + 1.4033582f * m + 1.0f) + (float) e;
}

void addReflectionToColumns (std::vector<float>& a, float pixel, float w)
{
    const int n = (int) std::floor (pixel);
    const float f = pixel - (float) n;
    if (n <= 0 || n + 1 >= (int) a.size())
        return;
    const float q = minus6dB * w;
    // At f = 0 the left column gets w and the right one about 0.5 w, at f = 0.5 both get about
    // 0.75 w. A tap whose three columns do not all fit was dropped whole above.
    a[(size_t) n - 1] += w - (w - q) * f;
    a[(size_t) n] += w;
    a[(size_t) n + 1] += q + (w - q) * f;
}

void smearColumns (std::vector<float>& a)
{
    const size_t n = a.size();
    // The first pass limits the fall to the right, the second the fall to the left: a lone peak of
    // 1 becomes 0.25, 0.5, 1, 0.5, 0.25.
    for (size_t c = 1; c < n; ++c)
        a[c] = juce::jmax (a[c], minus6dB * a[c - 1]);
    for (size_t c = n - 1; c-- > 0;)
        a[c] = juce::jmax (a[c], minus6dB * a[c + 1]);
}

void EnvelopeEditorCS::renderImpulsePreview (ImpulsePreviewState& state, ImpulsePreviewSource& data, GraphDisplay& display,
                                             bool withReflections, const juce::Colour& isolineColour, bool darkBackground,
                                             float resolution)
{
    // The qualified name is needed: a plain call would find this member again and recurse without
    // end.
    hvk::renderImpulsePreview (state, data, display, withReflections, isolineColour, darkBackground, resolution);
}

void renderImpulsePreview (ImpulsePreviewState& state, ImpulsePreviewSource& data, GraphDisplay& display, bool withReflections,
                           const juce::Colour& isolineColour, bool darkBackground, float k)
{
    const auto* timeAxis = display.xAxis;
    const auto* valueAxis = display.yAxis;
    const int W = display.getWidth(), H = display.getHeight();
    const int iw = (int) ((float) W * k), ih = (int) ((float) H * k);
    // An early return leaves the state as it was, older image included. Past this point k is above
    // zero, which 1 / k further down needs.
    if (timeAxis == nullptr || valueAxis == nullptr || W <= 0 || H <= 0 || iw <= 0 || ih <= 0)
        return;

    // Step 1: the image.
    if (state.image == nullptr || state.image->getWidth() != iw || state.image->getHeight() != ih)
        state.image = std::make_unique<juce::Image> (juce::Image::ARGB, iw, ih, false, juce::NativeImageType());

    // Step 2: buffers.
    const int scaledHeight = (int) ((float) H * k);
    // Multiples of four with at least five spare rows: H = 101 gives R = 108. The shading can
    // therefore read row y + 1 at the bottom edge.
    const int R = (H & ~3) + 8, S = (scaledHeight & ~3) + 8;
    const size_t columns = (size_t) W + 2;
    if (state.width != W || state.height != H || state.scaledHeight != scaledHeight)
    {
        state.width = W;
        state.height = H;
        state.scaledHeight = scaledHeight;
        state.rowFrequencies.assign ((size_t) R, 0.0f);
        state.work.assign ((size_t) R, 0.0f);
        state.levelColumns.assign (columns, std::vector<float> ((size_t) R, 0.0f));
        state.effectColumns.assign (columns, std::vector<float> ((size_t) R, 0.0f));
        state.levelColumnsScaled.assign (columns, std::vector<float> ((size_t) S, 0.0f));
        state.effectColumnsScaled.assign (columns, std::vector<float> ((size_t) S, 0.0f));
        for (auto* pair : { state.levelPair, state.effectPair })
            for (int i = 0; i < 2; ++i)
                pair[i].assign ((size_t) S, 0.0f);
        for (int r = 0; r < R; ++r)
        {
            // Frequencies are fractions of 48000, the rate also passed to applyDisplayResponse().
            // A value of 0.5 is sqrt (10 * 25000) = 500 Hz and is stored as about 0.0104.
            const float v = (float) valueAxis->toValue ((float) r);
            state.rowFrequencies[(size_t) r] = std::exp2 (log2Of10 + v * log2Span) / 48000.0f;
        }
    }

    auto timeOfPixel = [timeAxis] (float x)
    {
        return timeAxis->toValue (x);
    };

    // Step 3: volume per column, as linear amplitude.
    std::vector<float> a (columns);
    const double t0 = timeOfPixel (0.0f), d = 1.0 / timeAxis->scale;
    for (size_t c = 0; c < columns; ++c)
        a[c] = reflectionLevelCurve (data.envelopeValue (id::volume, juce::jmax (0.0, t0 + (double) c * d)));

    // Step 4: early reflections, spread over three columns each.
    if (withReflections)
    {
        const float g = reflectionLevelCurve ((data.getReflectionsLevelDb() + 60.0f) / 60.0f);
        std::vector<juce::Point<float>> taps;
        if (g > 0.0f)
            data.generateReflectionTaps (64, g, taps);
        if (taps.size() >= 2)
        {
            // Scales the taps so that the first reflection gets the amplitude g: with g = 0.5 and
            // taps[1].y = 0.25 the factor is 2. The direct path at index 0 is not drawn.
            const float ref = std::abs (g / taps[1].y);
            const float first = juce::jmin (timeAxis->pixelStart, timeAxis->pixelEnd);
            const float last = juce::jmax (timeAxis->pixelStart, timeAxis->pixelEnd);
            for (size_t i = 1; i < taps.size(); ++i)
            {
                const float p = timeAxis->toPixel (taps[i].x);
                if (p < first)
                    continue;
                // Stopping here relies on the taps being sorted by rising time.
                if (p > last)
                    break;
                addReflectionToColumns (a, p, std::abs (taps[i].y * ref));
            }
        }
    }

    // Step 5: a level falls by 6 dB per column at most.
    smearColumns (a);

    // Step 6: spectra through the envelope-driven filters, in dB.
    for (size_t c = 0; c < columns; ++c)
    {
        const double t = juce::jmax (timeOfPixel ((float) c), 0.0);
        // The response multiplies energies, hence the square. 3.0103 * log2 equals 10 * log10, so
        // an amplitude of 0.5 becomes 0.25 and then about -6 dB.
        std::fill (state.work.begin(), state.work.end(), a[c] * a[c]);
        data.applyDisplayResponse (state.rowFrequencies.data(), R, state.work.data(), t, 48000.0);
        auto& column = state.levelColumns[c];
        for (int r = 0; r < R; ++r)
            column[(size_t) r] = 3.0103f * fastLog2 (state.work[(size_t) r]);
        state.effectColumns[c] = column;
    }

    // Step 7: density texture and effect ripple.
    const auto seed = (std::uint32_t) data.getRandomSeed();
    const std::uint32_t hashA = seed * 668265261u;
    const bool phaseOn = data.isEnabled (id::phasedistenabled), chorusOn = data.isEnabled (id::chorusenabled);
    std::vector<float> before ((size_t) R);
    // Columns must go left to right, because the slope towards column c + 1 has to be measured
    // before that column gets its own texture. At c = W this reads the extra column W + 1.
    for (int c = 0; c <= W && R > 4; ++c)
    {
        const double t = juce::jmax (timeOfPixel ((float) c), 0.0);
        const float density = data.envelopeValue (id::density, t);
        const float pd = phaseOn ? 3.0f * data.envelopeValue (id::phasedist, t) : 0.0f;
        const float rho = 0.1f + 0.35f * data.envelopeValue (id::chorusfreq, t);
        const float cd = chorusOn ? 3.0f * data.envelopeValue (id::chorusdepth, t) : 0.0f;
        const float fmin = data.envelopeValue (id::fxminfreq, t), fmax = data.envelopeValue (id::fxmaxfreq, t);
        const float X = (float) c + (float) (timeAxis->valueStart * timeAxis->scale);
        // Noise weights in dB. The coarse one fades from 2 at density 0 to nothing at 0.5; the
        // fine one climbs from 0.25 to 0.6 at density 0.7, then falls to 0 at 1.
        const float kA = 2.0f * clamp01 (1.0f - 2.0f * density);
        const float kB = density > 0.7f ? 2.0f * (1.0f - density) : juce::jmax (0.0f, 0.5f * density + 0.25f);
        const float bandTop = (float) R * (1.0f - fmax), bandBottom = (float) R * (1.0f - fmin);

        auto& level = state.levelColumns[(size_t) c];
        auto& effect = state.effectColumns[(size_t) c];
        const auto& next = state.levelColumns[(size_t) c + 1]; // not yet textured
        before = level;
        int rows = 0;
        while (4 * (rows / 4 + 1) < R - 4)
            rows += 4;
        for (int r = 0; r < rows; ++r)
        {
            const float L = before[(size_t) r];
            const float fr = (float) r;
            // Coarse cells are about 6.3 pixels wide on axes tilted by 20 degrees, the fine ones
            // below about 2 pixels on axes tilted by 60, so neither lattice lines up with rows and
            // columns.
            const float nA = valueNoise (0.159155f * (0.9396927f * X + 0.34202003f * fr),
                                         0.159155f * (0.34202003f * X - 0.9396927f * fr), seed, hashA);
            const float nB = valueNoise (0.510421f * (0.5f * X + 0.8660254f * fr), 0.510421f * (0.8660254f * X - 0.5f * fr),
                                         seed, hashA);
            level[(size_t) r] = L + kA * nA + kB * nB;
            const float s = sinApprox ((fr - (float) R / 2.0f) * rho + juce::MathConstants<float>::halfPi);
            // Each band edge is a ramp of 16 rows: 0.5 on the limit, 0 from 8 rows outside, 1 from
            // 8 rows inside.
            const float mask = clamp01 ((fr - bandTop) / 16.0f + 0.5f) * clamp01 ((bandBottom - fr) / 16.0f + 0.5f);
            const float dv = before[(size_t) r + 1] - L, dh = next[(size_t) r] - L;
            // The ripple fades out where the untextured level is flat and has full depth from 1 dB
            // per pixel.
            const float edge = juce::jmin (1.0f, std::sqrt (dv * dv + dh * dh));
            effect[(size_t) r] = L + ((nA + nB) * pd + s * cd) * mask * edge;
        }
    }

    // Step 8: resample to image rows.
    const float step = (float) W / (float) iw;
    // Counts the read positions that stay within the R rows, capped at the target's size. With W =
    // 400, H = 100 and k = 2, step is 0.5 and 215 positions exist, so S = 208 decides.
    const size_t readCount = (size_t) juce::jmin ((int) std::floor ((float) (R - 1) / step) + 1, S);
    for (size_t c = 0; c < columns; ++c)
    {
        hvvl::readInterpolatedFloat (state.levelColumns[c].data(), (size_t) R, state.levelColumnsScaled[c].data(), readCount, 0.0f, step);
        hvvl::readInterpolatedFloat (state.effectColumns[c].data(), (size_t) R, state.effectColumnsScaled[c].data(), readCount, 0.0f, step);
    }

    // Step 9: shading.
    juce::Image::BitmapData pixels (*state.image, juce::Image::BitmapData::readWrite);
    const float u = 1.0f / k;
    int prev = 0;
    std::copy (state.levelColumnsScaled[0].begin(), state.levelColumnsScaled[0].end(), state.levelPair[0].begin());
    std::copy (state.effectColumnsScaled[0].begin(), state.effectColumnsScaled[0].end(), state.effectPair[0].begin());
    const bool sat = data.isEnabled (id::saturationenabled);
    auto tone = [] (float z)
    {
        return 1.138f * std::sqrt (juce::jmax (z, 0.0f)) - 0.138f * z;
    };

    for (int x = 0; x < iw; ++x)
    {
        // The right edge of image column x, while prev holds its left edge. With k = 2 and x = 4
        // this is 2.5, halfway between columns 2 and 3. The cap at W keeps c0 + 1 in range.
        const float p = (float) (x + 1) * u;
        const int c0 = juce::jmin ((int) p, W);
        const float f = p - (float) c0;
        const int cur = 1 - prev;
        hvvl::crossfadeFloat (state.levelColumnsScaled[(size_t) c0].data(), state.levelColumnsScaled[(size_t) c0 + 1].data(),
                              state.levelPair[cur].data(), (size_t) S, f);
        hvvl::crossfadeFloat (state.effectColumnsScaled[(size_t) c0].data(), state.effectColumnsScaled[(size_t) c0 + 1].data(),
                              state.effectPair[cur].data(), (size_t) S, f);

        const double t = juce::jmax (timeOfPixel ((float) x * u), 0.0);
        const float saturation = sat ? data.envelopeValue (id::saturationgain, t) : 0.0f;
        const float fmin = data.envelopeValue (id::fxminfreq, t), fmax = data.envelopeValue (id::fxmaxfreq, t);
        const float topRow = (1.0f - fmax) * (float) ih, bottomRow = (1.0f - fmin) * (float) ih;

        const float* Ep = state.effectPair[prev].data();
        const float* Ec = state.effectPair[cur].data();
        const float* Vp = state.levelPair[prev].data();
        const float* Vc = state.levelPair[cur].data();

        for (int y = 0; y < ih; ++y)
        {
            const float L = Ep[y];
            const float gv = Ep[y + 1] - L, gh = Ec[y] - L;
            const float G = std::sqrt (gv * gv + gh * gh);
            const float inv = G > 0.0f ? 1.0f / G : 0.0f; // a flat field shows the background
            // A level difference divided by the slope is a distance in image pixels, so the edge
            // at -61 dB is blended over one pixel: L = -60 with G = 2 gives 0.5.
            const float cover = clamp01 ((L + 61.0f) * inv);
            const float band = clamp01 (((float) y - topRow) * 0.0625f * u + 0.5f)
                               * clamp01 ((bottomRow - (float) y) * 0.0625f * u + 0.5f) * saturation;
            const float hw = (2.0f * band + 1.0f) * k * 0.5f - 0.5f;

            // Distance to the nearest multiple of 24 dB, in units of 24 dB: L = -30 gives 0.25.
            const float e = std::abs (L / 24.0f - std::floor (L / 24.0f + 0.5f));
            float line = clamp01 (e * 24.0f * inv - hw);
            // Folds e so that e2 is 0.5 at multiples of 6 dB and 0 at odd multiples of 3 dB.
            const float e2 = std::abs (std::abs (2.0f * e - 0.5f) * 2.0f - 0.5f);
            const float q = 6.0f * inv;
            // Finer contours are drawn only on gentle slopes, where they stay apart: 6 dB lines up
            // to 2 dB per display pixel, 3 dB lines up to 0.5.
            const float m1 = (G > 2.0f * u || line < 1.0f) ? 1.0f : clamp01 ((0.5f - e2) * q - hw) * 0.25f + 0.75f;
            const float m2 = G > 0.5f * u ? 1.0f : clamp01 (q * e2 - hw) * 0.125f + 0.875f;
            // Becomes a line strength: 0.5 on a 24 dB contour, 0.25 on a 6 dB one, 0.125 on a 3 dB
            // one, 0 between them.
            line = 1.0f - (0.5f * line + 0.5f) * m1 * m2;

            const float P = Vp[y];
            const float dh = P - Vc[y], dv = P - Vp[y + 1];
            // Surface normal times a unit light vector: ground falling to the right gets brighter,
            // and u * u keeps the root above zero where it is flat.
            const float light = clamp01 ((0.40824828f * dh - 0.40824828f * dv + 0.81649655f * u) / std::sqrt (dv * dv + dh * dh + u * u));
            const float lit = darkBackground ? 0.4f * light + 0.03f * (1.0f - light) : 0.97f * light + 0.6f * (1.0f - light);

            // With band = 0 both values darken alike on a line and the pixel stays grey. With band
            // = 1 and line = 0.5, colour keeps its full light while grey drops to 0, which leaves
            // the pure isoline tint.
            float colour = cover * lit * (G > 0.002f ? (band - 1.0f) * line + 1.0f : 1.0f);
            float grey = cover * lit * (G > 0.002f ? 1.0f - juce::jmin (1.0f, (band + 1.0f) * line) : 1.0f);
            if (! darkBackground)
            {
                colour += 1.0f - cover;
                grey += 1.0f - cover;
            }
            const float greyTone = tone (grey);
            const float colourTone = tone (colour) - greyTone;
            auto channel = [&] (juce::uint8 iso)
            {
                return (juce::uint8) juce::jlimit (0, 255, juce::roundToInt ((float) iso * colourTone + 255.0f * greyTone));
            };
            pixels.setPixelColour (x, y, juce::Colour (channel (isolineColour.getRed()), channel (isolineColour.getGreen()), channel (isolineColour.getBlue())));
        }
        prev = cur;
    }
}
} // namespace hvk
