/*
 * Links one host parameter slot to one property of a ValueTree, holding the plain value and
 * converting it to 0..1 through the current range. attach makes the link; without an owner, host
 * writes are dropped. A host write goes to the processor's takeHostValue, while a change of the
 * property is read back into the value and handed to reportTreeValue.
 */
#include "framework/core/HostParam.h"

#include "framework/core/ParameterRangeTypes.h"
#include "framework/core/PluginProcessor.h"

#include <cmath>

namespace hvk
{
HostParam::HostParam (const juce::String& nameIn, int indexIn)
    : juce::AudioProcessorParameterWithID (juce::ParameterID (idForIndex (indexIn), 1), nameIn), boundName (nameIn), shortName (nameIn), index (indexIn)
{
    // The slot has a range from the start, so its conversions work before attach.
    range = &ownRange;
}

juce::String HostParam::idForIndex (int index)
{
    return "p" + juce::String (index);
}

HostParam::~HostParam()
{
    tree.removeListener (this);
}

float HostParam::toFloat (const juce::var& v)
{
    return (float) (double) v;
}

void HostParam::attach (PluginProcessor* ownerIn, const juce::ValueTree& treeIn, const juce::Identifier& propertyIn, const ParameterRange* rangeIn,
                        const juce::String& nameIn, float defaultIn, const juce::String& shortNameIn, int indexIn)
{
    // Leaves the old tree before the fields change, so that none of its events meets a
    // half-changed binding.
    tree.removeListener (this);

    owner = ownerIn;
    tree = treeIn;
    property = propertyIn;
    range = rangeIn != nullptr ? rangeIn : &ownRange;
    boundName = nameIn;
    shortName = shortNameIn.isNotEmpty() ? shortNameIn : nameIn;
    index = indexIn;
    // The range must be set by now, as it limits the default, and reading the tree also needs the
    // new tree and property.
    defaultValue = getRange().limitValue (defaultIn);
    value = readTreeValue();

    tree.addListener (this);
}

float HostParam::getValue() const
{
    const float n = getRange().convertTo0to1 (value.load (std::memory_order_relaxed));
    return std::isfinite (n) ? juce::jlimit (0.0f, 1.0f, n) : getDefaultValue();
}

void HostParam::setValue (float normalised)
{
    auto* processor = owner.load();

    if (processor == nullptr)
        return;

    // Hosts may send anything: keep to 0..1, and the default for NaN.
    const float n = std::isfinite (normalised) ? juce::jlimit (0.0f, 1.0f, normalised) : getDefaultValue();
    processor->takeHostValue (*this, n);
}

float HostParam::getDefaultValue() const
{
    const float n = getRange().convertTo0to1 (defaultValue.load (std::memory_order_relaxed));
    // Ends in plain 0, because the other conversions fall back on this method.
    return std::isfinite (n) ? juce::jlimit (0.0f, 1.0f, n) : 0.0f;
}

juce::String HostParam::getName (int maximumLength) const
{
    if (boundName.isEmpty())
        return "reserve";

    // A limit of 0 or less means no limit. A 12-character name with a limit of 8 gives up to 8
    // characters of the short name instead.
    if (maximumLength <= 0 || boundName.length() <= maximumLength)
        return boundName;

    return shortName.substring (0, maximumLength);
}

int HostParam::getNumSteps() const
{
    const int steps = getRange().getNumSteps();
    return steps == 0 ? juce::AudioProcessor::getDefaultNumParameterSteps() : steps;
}

bool HostParam::isDiscrete() const
{
    return getRange().isChoice();
}

bool HostParam::isBoolean() const
{
    return dynamic_cast<const ParameterRangeOnOff*> (&getRange()) != nullptr;
}

juce::String HostParam::getText (float normalised, int maximumLength) const
{
    const auto& r = getRange();
    return r.valueToTextWithUnit (r.convertFrom0to1 (normalised), maximumLength);
}

float HostParam::getValueForText (const juce::String& text) const
{
    const auto& r = getRange();
    const float n = r.convertTo0to1 (r.textToValue (text));
    return std::isfinite (n) ? juce::jlimit (0.0f, 1.0f, n) : getDefaultValue();
}

void HostParam::valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& changedProperty)
{
    // While updatingFromHost is set, the change is not reported back.
    if (changedTree != tree || changedProperty != property || updatingFromHost)
        return;

    auto* processor = owner.load();

    // A load may pass a property through several values (a derived one set
    // again, a base switched on the way); the host hears the final one, once.
    if (processor != nullptr && processor->isMergingLoadedState())
        return;

    value = readTreeValue();

    if (processor != nullptr)
        processor->reportTreeValue (*this);
}

float HostParam::readTreeValue() const
{
    // A missing property counts as 0 here, not as the default, before the range limits it.
    return getRange().limitValue (toFloat (tree.getProperty (property)));
}

void HostParam::setRange (const ParameterRange* newRange)
{
    // The pointer is kept, not the range's contents, so the range must outlive its use here.
    if (newRange == nullptr || newRange == &getRange())
        return;

    range.store (newRange, std::memory_order_release);

    auto* processor = owner.load();

    if (processor == nullptr)
        return;

    processor->parameterInfoChanged = true;
    // The same plain value has another 0..1 position in a new range: 50 is 0.5 in a linear 0..100
    // but 0.25 in 0..200.
    processor->reportOwnValue (*this);
}
} // namespace hvk
