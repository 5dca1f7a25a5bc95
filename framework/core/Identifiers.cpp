#include "framework/core/Identifiers.h"

namespace hvk
{
// Built in this order during the bundle's static initialisation.
std::atomic<double> tuningLog2 { 8.78135971352466 };
std::atomic<double> tuningHz { 440.0 };

namespace
{
juce::Random makeGlobalRandom()
{
    juce::Random r (1);
    r.setSeedRandomly();
    return r;
}
} // namespace

juce::Random globalRandom = makeGlobalRandom();

namespace id
{
#define HVK_DEFINE_IDENTIFIER(name) const juce::Identifier name { #name };
HVK_FRAMEWORK_IDENTIFIERS (HVK_DEFINE_IDENTIFIER)
#undef HVK_DEFINE_IDENTIFIER
} // namespace id
} // namespace hvk
