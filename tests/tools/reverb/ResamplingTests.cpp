// --rate through tarvex-render with the reverb bypassed: what comes out is the
// resampler alone. Sines are measured with a Kaiser-windowed transform whose
// side lobes (about -190 dB) lie far below the -120 dB asked of the resampler.
#include "CommandLineTestSupport.h"

#include <fftw3.h>
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

using hvk::test::readAudio;
using hvk::test::runProgram;

namespace
{
constexpr double amplitude = 0.5;
constexpr size_t windowLength = 32768;
constexpr double kaiserBeta = 20.0;
constexpr double mainLobeBins = 10.0; // half width of the window's main lobe (6.4 bins) with room

std::vector<double> kaiserWindow()
{
    std::vector<double> w (windowLength);
    const double norm = std::cyl_bessel_i (0.0, kaiserBeta);
    for (size_t n = 0; n < windowLength; ++n)
    {
        const double x = 2.0 * (double) n / (double) (windowLength - 1) - 1.0;
        w[n] = std::cyl_bessel_i (0.0, kaiserBeta * std::sqrt (1.0 - x * x)) / norm;
    }
    return w;
}

struct ToneMeasure
{
    double levelDb;     // the tone's level relative to the input's amplitude
    double worstSpurDb; // the strongest other component relative to the tone
};

ToneMeasure measureTone (const float* x, double rate, double hz)
{
    const auto w = kaiserWindow();
    double windowSum = 0.0;
    for (double v : w)
        windowSum += v;

    // Level: the windowed transform at exactly the tone's frequency.
    std::complex<double> atTone = 0.0;
    for (size_t n = 0; n < windowLength; ++n)
        atTone += w[n] * (double) x[n] * std::polar (1.0, -2.0 * M_PI * hz / rate * (double) n);
    const double level = 2.0 * std::abs (atTone) / windowSum;

    // Spurs: every bin outside the tone's main lobe.
    std::vector<double> in (windowLength);
    std::vector<fftw_complex> out (windowLength / 2 + 1);
    fftw_plan plan = fftw_plan_dft_r2c_1d ((int) windowLength, in.data(), out.data(), FFTW_ESTIMATE);
    for (size_t n = 0; n < windowLength; ++n)
        in[n] = w[n] * (double) x[n];
    fftw_execute (plan);
    fftw_destroy_plan (plan);
    const double toneBin = hz * (double) windowLength / rate;
    double tonePower = 0.0, spurPower = 0.0;
    for (size_t k = 0; k < out.size(); ++k)
    {
        const double p = out[k][0] * out[k][0] + out[k][1] * out[k][1];
        if (std::abs ((double) k - toneBin) <= mainLobeBins)
            tonePower = std::max (tonePower, p);
        else
            spurPower = std::max (spurPower, p);
    }
    return { 20.0 * std::log10 (level / amplitude), 10.0 * std::log10 (spurPower / tonePower + 1e-300) };
}

void writeSine (const juce::File& f, double rate, double hz, double seconds)
{
    juce::AudioBuffer<float> b (1, (int) std::lround (seconds * rate));
    for (int i = 0; i < b.getNumSamples(); ++i)
        b.setSample (0, i, (float) (amplitude * std::sin (2.0 * M_PI * hz / rate * i)));
    f.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (f);
    std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (stream.get(), rate, 1, 32, {}, 0));
    ASSERT_NE (writer, nullptr);
    stream.release();
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (b, 0, b.getNumSamples()));
}
} // namespace

TEST (TarvexRenderResampling, SinesKeepTheirLevelAndGainNoSpurs)
{
    const auto dir = juce::File::createTempFile ("tarvex-resampling");
    ASSERT_TRUE (dir.createDirectory().wasOk());
    const double seconds = 1.5;
    struct Direction
    {
        double from, to;
    };
    for (const auto d : { Direction { 44100.0, 48000.0 }, Direction { 48000.0, 44100.0 } })
        for (const double hz : { 1000.0, 5000.0, 10000.0, 15000.0 })
        {
            const auto in = dir.getChildFile ("in.wav"), out = dir.getChildFile ("out.wav");
            writeSine (in, d.from, hz, seconds);
            const auto r = runProgram ({ TARVEX_RENDER, in.getFullPathName(), out.getFullPathName(), "--rate",
                                         juce::String (d.to), "--set", "Bypass=on", "--tail", "0" });
            ASSERT_EQ (r.exitCode, 0) << r.output;
            const auto a = readAudio (out);
            const auto what = juce::String (d.from) + " -> " + juce::String (d.to) + " Hz, " + juce::String (hz) + " Hz tone";
            EXPECT_EQ (a.sampleRate, d.to);
            ASSERT_EQ (a.buffer.getNumSamples(), (int) std::ceil (seconds * d.to)) << what;
            // Away from the start and the end, where the sine itself starts and stops.
            const auto m = measureTone (a.buffer.getReadPointer (0) + (int) (0.25 * d.to), d.to, hz);
            EXPECT_NEAR (m.levelDb, 0.0, 0.01) << what;
            EXPECT_LT (m.worstSpurDb, -120.0) << what;
        }
    dir.deleteRecursively();
}
