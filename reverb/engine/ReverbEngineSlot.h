#pragma once

#include "reverb/engine/ChorusProcessor.h"
#include "reverb/engine/FastConvFade.h"
#include "reverb/engine/PhaseDistortionChannel.h"
#include "reverb/engine/ReverbImpulseModel.h"
#include "reverb/engine/SaturationProcessor.h"
#include "reverb/engine/StereoWidthBalance.h"

#include <memory>

namespace hvk
{

// One impulse segment's convolution and its own wet effects.
class ReverbEngineSlot
{
public:
    enum Effect
    {
        chorusEffect = 0,
        phaseDistortionEffect,
        saturationEffect,
        widthEffect,
        effectCount
    };

    ReverbEngineSlot();
    ~ReverbEngineSlot();

    ReverbEngineSlot (const ReverbEngineSlot&) = delete;
    ReverbEngineSlot& operator= (const ReverbEngineSlot&) = delete;

    // Clears the running state of the effects named by the mask (chorus, phase
    // distortion, saturation, width). Audio thread.
    void clearEffects (const bool mask[effectCount]);

    FastConvFade* head (int channel) const { return convolvers[channel].get(); }
    FastConvFade* tail (int channel) const { return convolvers[2 + channel].get(); }

    ImpulseSegmentLayout layout {};
    bool hasTail = false;
    // Heads of channels 0 and 1, then tails of channels 0 and 1 (slot 0 only).
    std::unique_ptr<FastConvFade> convolvers[4];
    int headLength = 0;
    PhaseDistortionChannel phaseDistortion[2];
    SaturationProcessor saturation;
    StereoWidthBalance width;
    ChorusProcessor chorus;
    float inputCrossfeed = 0.5f;
};

} // namespace hvk
