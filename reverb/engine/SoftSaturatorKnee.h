#pragma once

#include "reverb/engine/SilenceShortcuts.h"
#include "vector/hvvl.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace hvk
{
namespace nonlinearFunctions
{

// ln(cosh x), double precision over the whole range.
double logCosh (double x);
// The integral of ln(cosh t) from 0 to x, double precision over the whole range.
double logCoshIntegral (double x);
// logCoshIntegral of n values (out may alias x), with the same bits.
void logCoshIntegral (const double* x, double* out, int n);

// Tag of the tanh knee family.
struct TanhFnc
{
};

// Soft-knee curve: linear between -T' and T, a tanh knee beyond, with its first
// and second antiderivatives for antiderivative anti-aliasing.
template <class Shape>
class SaturateSoftkneeFnc
{
public:
    struct Param
    {
        double current = 0.0, target = 0.0, step = 0.0;
    };

    // P0 positive knee (fraction of P2), P1 negative knee (fraction of P3),
    // P2 positive ceiling, P3 negative ceiling.
    Param params[4];

    double t = 0, tSq2 = 0, tCube6 = 0;
    double tn = 0, tnSq2 = 0, tnCube6 = 0;
    double c = 0, cn = 0, invC = 0, invCn = 0, c2 = 0, cn2 = 0, c3 = 0, cn3 = 0;
    int order = 2;

    void updateCoefficients()
    {
        t = std::fmax (0.0, params[0].current * params[2].current);
        c = params[2].current - t;
        tn = std::fmax (0.0, params[1].current * params[3].current);
        cn = params[3].current - tn;
        // Knees this sharp are hard clips; the reciprocal would only amplify noise.
        if (! (c >= 0.0002))
            c = 0.0;
        if (! (cn >= 0.0002))
            cn = 0.0;
        invC = c > 0.0 ? 1.0 / c : 0.0;
        invCn = cn > 0.0 ? 1.0 / cn : 0.0;
        tSq2 = t * t * 0.5;
        tCube6 = t * t * t / 6.0;
        tnSq2 = tn * tn * 0.5;
        tnCube6 = tn * tn * tn / 6.0;
        c2 = c * c;
        cn2 = cn * cn;
        c3 = c2 * c;
        cn3 = cn2 * cn;
    }

    double f (double x) const
    {
        if (x > t)
            return t + c * std::tanh ((x - t) * invC);
        if (x < -tn)
            return -(tn + cn * std::tanh ((-x - tn) * invCn));
        return x;
    }

    double F1 (double x) const
    {
        if (x > t)
            return c2 * logCosh ((x - t) * invC) + t * x - tSq2;
        if (x < -tn)
            return cn2 * logCosh ((-x - tn) * invCn) - tn * x - tnSq2;
        return x * x * 0.5;
    }

    double F2 (double x) const
    {
        if (x > t)
            return c3 * logCoshIntegral ((x - t) * invC) + (x - t) * x * t * 0.5 + tCube6;
        if (x < -tn)
            return (-x - tn) * x * tn * 0.5 - cn3 * logCoshIntegral ((-x - tn) * invCn) - tnCube6;
        return x * x * x / 6.0;
    }

    // F2 of n values, with the same bits, in lanes. out may be x.
    void F2 (const double* x, double* out, int n) const
    {
        const hvvl::SoftKneeCurve curve { t, tn, invC, invCn, c3, cn3, tCube6, tnCube6 };
        hvvl::softKneeSecondIntegralDouble (&curve, x, out, (std::size_t) std::max (n, 0));
    }
};

} // namespace nonlinearFunctions

// Second-order antiderivative wave shaper for a fixed number of channels, with
// parameter and drive glides counted in base-rate steps of two oversampled samples.
template <int Order, class Fnc, int Channels>
class WaveShapeProcessor
{
public:
    struct ChannelState
    {
        Fnc* fn = nullptr;
        double x1 = 0, x2 = 0, f2x1 = 0, d1prev = 0;
    };

    struct Drive
    {
        double current = 1.0, target = 1.0, step = 0.0;
    };

    Fnc fnc;
    int stepsRemaining = 0;
    int rampLength = 1000;
    double invRampLength = 0.001;
    bool parametersChanged = false;
    ChannelState channels[static_cast<std::size_t> (Channels)];
    Drive drive;
    // Written by the owner; taken over at the next parameter ramp.
    double pendingDrive = 1.0;
    double pendingParams[4] = { 0.3548133969306946, 0.17782796919345856, 1.0, 1.0 };

    WaveShapeProcessor()
    {
        const double start[4] = { 0.5, 0.5, 1.0, 1.0 };
        for (int i = 0; i < 4; ++i)
            fnc.params[i] = { start[i], start[i], 0.0 };
        fnc.order = Order;
        fnc.updateCoefficients();
        for (auto& ch : channels)
            ch.fn = &fnc;
        parametersChanged = true;
    }

    // Audio thread.
    float shape (ChannelState& s, float in) const
    {
        const double u = (double) ((float) drive.current * in);
        const double f2u = fnc.F2 (u);
        double d1;
        if (std::fabs (u - s.x1) > 1e-5 && std::fabs (f2u - s.f2x1) > std::fabs (1e-5 * f2u))
            d1 = (f2u - s.f2x1) / (u - s.x1);
        else
            d1 = fnc.F1 ((u + s.x1) * 0.5);
        const double h = (u - s.x2) * 0.5;
        double y;
        if (std::fabs (h) > 1e-6 && std::fabs (d1 - s.d1prev) > std::fabs (1e-6 * d1))
            y = (d1 - s.d1prev) / h;
        else
            y = fnc.f ((u + s.x1 + s.x2) / 3.0);
        s.x2 = s.x1;
        s.x1 = u;
        s.f2x1 = f2u;
        s.d1prev = d1;
        return (float) y;
    }

    // Recomputes the stored antiderivative terms after the curve changed.
    void refreshHistory (ChannelState& s) const
    {
        s.f2x1 = fnc.F2 (s.x1);
        const double f2x2 = fnc.F2 (s.x2);
        if (std::fabs (s.x1 - s.x2) > 1e-5 && std::fabs (s.f2x1 - f2x2) > std::fabs (1e-5 * s.f2x1))
            s.d1prev = (s.f2x1 - f2x2) / (s.x1 - s.x2);
        else
            s.d1prev = fnc.F1 ((s.x1 + s.x2) * 0.5);
    }

    // Shapes baseSteps pairs of oversampled samples per channel in place.
    // Audio thread.
    void process (float* const* data, int baseSteps)
    {
        const int rampSteps = std::min (stepsRemaining, baseSteps);
        for (int k = 0; k < rampSteps; ++k)
        {
            stepGlides();
            for (int c = 0; c < Channels; ++c)
            {
                refreshHistory (channels[c]);
                channels[c].fn = &fnc;
                data[c][2 * k] = shape (channels[c], data[c][2 * k]);
                data[c][2 * k + 1] = shape (channels[c], data[c][2 * k + 1]);
            }
        }
        for (int c = 0; c < Channels; ++c)
        {
            // Zeros into a shaper at rest come out as zeros and leave it at rest.
            ChannelState& s = channels[c];
            if (s.x1 == 0.0 && s.x2 == 0.0 && s.f2x1 == 0.0 && s.d1prev == 0.0 && silenceShortcutsEnabled()
                && isAllZero (data[c] + 2 * rampSteps, 2 * (baseSteps - rampSteps)))
                continue;
            shapeRun (s, data[c] + 2 * rampSteps, 2 * (baseSteps - rampSteps));
        }
    }

    // shape on count samples in place, with the same bits, worked in stages
    // over a chunk: the curve's integral (its special functions over the
    // chunk together), then the two divided differences in lanes, with the
    // fallbacks where their conditions fail. Audio thread.
    void shapeRun (ChannelState& s, float* x, int count) const
    {
        constexpr int chunk = 256;
        // u[i + 2], f2[i + 1] and d1[i + 1] belong to sample i; below them
        // the history.
        double u[chunk + 2], f2[chunk + 1], d1[chunk + 1], y[chunk];
        std::uint8_t ok[chunk];
        const float g = (float) drive.current;
        for (int start = 0; start < count; start += chunk)
        {
            const int m = std::min (chunk, count - start);
            const auto size = (std::size_t) m;
            float* in = x + start;
            u[0] = s.x2;
            u[1] = s.x1;
            f2[0] = s.f2x1;
            d1[0] = s.d1prev;
            for (int i = 0; i < m; ++i)
                u[i + 2] = (double) (g * in[i]);
            fnc.F2 (u + 2, f2 + 1, m);

            if (hvvl::dividedDifferenceDouble (f2, u + 1, 1, 1.0, 1e-5, d1 + 1, ok, size) != 0)
                for (int i = 0; i < m; ++i)
                    if (ok[i] == 0)
                        d1[1 + i] = fnc.F1 ((u[2 + i] + u[1 + i]) * 0.5);
            if (hvvl::dividedDifferenceDouble (d1, u, 2, 0.5, 1e-6, y, ok, size) != 0)
                for (int i = 0; i < m; ++i)
                    if (ok[i] == 0)
                        y[i] = fnc.f ((u[2 + i] + u[1 + i] + u[i]) / 3.0);
            for (int i = 0; i < m; ++i)
                in[i] = (float) y[i];

            s.x2 = u[m];
            s.x1 = u[m + 1];
            s.f2x1 = f2[m];
            s.d1prev = d1[m];
        }
    }

    // Every channel's memory is zero: zeros in give zeros out.
    bool restsInSilence() const
    {
        for (const auto& s : channels)
            if (s.x1 != 0.0 || s.x2 != 0.0 || s.f2x1 != 0.0 || s.d1prev != 0.0)
                return false;
        return true;
    }

    // process on baseSteps pairs of zeros while restsInSilence holds: only the
    // parameter and drive glides move on (the memory stays zero: the curve's
    // antiderivatives are zero at zero). Audio thread.
    void skipSilence (int baseSteps)
    {
        const int rampSteps = std::min (stepsRemaining, baseSteps);
        for (int k = 0; k < rampSteps; ++k)
            stepGlides();
    }

    // One base-rate step of the parameter and drive glides.
    void stepGlides()
    {
        for (auto& p : fnc.params)
            p.current += p.step;
        fnc.updateCoefficients();
        drive.current += drive.step;
        --stepsRemaining;
    }

    void resetState()
    {
        fnc.order = Order;
        for (auto& p : fnc.params)
        {
            p.current = p.target;
            p.step = 0.0;
        }
        fnc.updateCoefficients();
        for (auto& ch : channels)
        {
            ch.fn = &fnc;
            ch.x1 = ch.x2 = ch.f2x1 = ch.d1prev = 0.0;
        }
        drive.current = drive.target;
        drive.step = 0.0;
        stepsRemaining = 0;
    }
};

template <int Order, class Shape, int Channels>
class SoftSaturatorKnee : public WaveShapeProcessor<Order, nonlinearFunctions::SaturateSoftkneeFnc<Shape>, Channels>
{
public:
    virtual ~SoftSaturatorKnee() = default;

    // Glides the knee parameters and the drive to their pending values.
    virtual void startParameterRamp()
    {
        auto& self = *this;
        for (int i = 0; i < 4; ++i)
        {
            auto& p = self.fnc.params[i];
            p.target = self.pendingParams[i];
            p.step = (p.target - p.current) * self.invRampLength;
        }
        self.drive.target = self.pendingDrive;
        self.drive.step = (self.drive.target - self.drive.current) * self.invRampLength;
        self.stepsRemaining = self.rampLength;
    }
};

} // namespace hvk
