// How the plug-in meets LV2 hosts.
#include "framework/core/ProductInfo.h"
#include "framework/lv2/Lv2Plugin.h"

#ifndef TARVEX_LV2_URI
#error "TARVEX_LV2_URI: the plug-in URI, kept for every release (sessions refer to it)"
#endif

const hvk::lv2::Description& hvk::lv2::description()
{
    static const Description d {
        TARVEX_LV2_URI,
        "lv2:ReverbPlugin",
        hvk::product::maker,
        "https://halvren.com",
        hvk::product::pluginVersion,
        // "Reverb Time" and "Pre Delay" switch between milliseconds, metres
        // and beats with "Time Base" and "PreDelay Base".
        { 2, 4 },
    };
    return d;
}
