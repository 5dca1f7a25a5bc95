/*
 * Defines one Identifier per listed name; stringizing gives handle the text "handle".
 */
#include "framework/gui/ColourIds.h"

namespace hvk
{
#define HVK_DEFINE_COLOUR_ID(name) const juce::Identifier name (#name);
namespace schemekey
{
HVK_SCHEME_FILE_KEYS (HVK_DEFINE_COLOUR_ID)
}
namespace colourid
{
HVK_FRAMEWORK_COLOUR_IDS (HVK_DEFINE_COLOUR_ID)
}
#undef HVK_DEFINE_COLOUR_ID
} // namespace hvk
