#pragma once

// Where the product's web links point. The version goes into the update
// check as the query parameter "v", encoded by juce::URL.

#include <juce_core/juce_core.h>

namespace hvk::web
{
inline const char* const makerHome = "https://www.halvren.com";
inline const char* const makerDomain = "www.halvren.com";
inline const char* const productPage = "https://www.halvren.com/tarvex";

inline juce::URL updateCheckUrl (const juce::String& version)
{
    return juce::URL (juce::String (makerHome) + "/tarvex/updatecheck.php").withParameter ("v", version);
}
} // namespace hvk::web
