#include "reverb/engine/ReverbEngineSlot.h"

namespace hvk
{

ReverbEngineSlot::ReverbEngineSlot() = default;

// Members go in reverse order: effects first, convolvers last.
ReverbEngineSlot::~ReverbEngineSlot() = default;

void ReverbEngineSlot::clearEffects (const bool mask[effectCount])
{
    if (mask[chorusEffect])
        chorus.clear();
    if (mask[phaseDistortionEffect])
        for (auto& p : phaseDistortion)
            p.clear();
    if (mask[saturationEffect])
        saturation.reset();
    if (mask[widthEffect])
        width.reset();
}

} // namespace hvk
