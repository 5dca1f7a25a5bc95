#pragma once

// The colour-scheme vocabulary: the keys of a scheme file and the framework's
// colour ids. A constant is named by its text.

#include <juce_core/juce_core.h>

// clang-format off
#define HVK_SCHEME_FILE_KEYS(X) X(colorscheme) X(color) X(id) X(r) X(g) X(b) X(a) X(ok_h) X(ok_s) X(ok_l)

#define HVK_FRAMEWORK_COLOUR_IDS(X) \
    X(dispbackground) X(dispruler) X(dispsignal) X(dispzebrastripe) X(disphinttext) X(invaliddata) X(handle) \
    X(bandwidthfill) X(bandwithfilldisabled) X(mouseguidebackground) X(mouseguideforeground) X(scrollbarrail) \
    X(scrollbarhandle) X(scrollbarhandleselected) X(scrollbarinternal) X(backgroundbottommost) X(backgroundbottom) \
    X(backgroundmiddle) X(backgroundtop) X(backgroundtopmost) X(textmain) X(buttoncontent) X(texttitle) \
    X(selectionmain) X(selectionglow) X(selectiondisabled) X(selectionlist) X(calloutoutline) X(sliderhandlearea) \
    X(displaydragrect) X(displaydragrectframe) X(presettext) X(presetbackground) X(thresholdflag) X(thresholdtext) \
    X(xfadearea) X(dynamiclevellines) X(outsidethresholdarea) X(hysteresisarea) X(hysteresistext) X(triggerfill) \
    X(waveformfill) X(waveformfillinactive) X(waveformbackgroundinactive) X(waveformfadefill) X(fftpre) X(fftpost) \
    X(triggersignal) X(filtersum) X(popupbackground) X(popuptext) X(tooltipbackground) X(tooltiptext) X(widgetrail) \
    /* the product's colours that the envelope editor draws with */ \
    X(saturationisolines) X(reflections)
// clang-format on

namespace hvk
{
namespace schemekey
{
#define HVK_DECLARE_COLOUR_ID(name) extern const juce::Identifier name;
HVK_SCHEME_FILE_KEYS (HVK_DECLARE_COLOUR_ID)
} // namespace schemekey

namespace colourid
{
HVK_FRAMEWORK_COLOUR_IDS (HVK_DECLARE_COLOUR_ID)
#undef HVK_DECLARE_COLOUR_ID
} // namespace colourid
} // namespace hvk
