/*
 * Wraps the product editor in a window whose size is the base size times a scale taken from a tree
 * property. A change of the property sets the window's bounds, and resized() turns those bounds
 * back into a scale factor for the inner editor, so a size set from outside scales the content in
 * the same way. A timer applies the size once more, 100 ms after construction, and then stops.
 */
#include "framework/gui/ScalablePluginEditor.h"

#include "framework/core/Identifiers.h"
#include "framework/core/PluginProcessor.h"

namespace hvk
{
ScalablePluginEditor::ScalablePluginEditor (PluginProcessor* processor, std::unique_ptr<juce::AudioProcessorEditor> inner,
                                            bool perInstanceScale)
    : juce::AudioProcessorEditor (processor), innerEditor (std::move (inner))
{
    baseWidth = innerEditor->getWidth();
    baseHeight = innerEditor->getHeight();
    // scaleForSetting() never returns 0, so the first property callback passes the comparison with
    // scale and sets a size.
    scale = 0.0f;

    scaleBinding.tree = processor->pluginData.getChildWithName (perInstanceScale ? id::params : id::globalparams);
    scaleBinding.addPropertyCallback (perInstanceScale ? id::guiscaleinst : id::guiscale, [this] (const juce::var& value)
                                      {
                                          const float s = scaleForSetting (value);

                                          if (s == scale)
                                              return;

                                          scale = s;
                                          applyScaledSize();
                                      });

    addAndMakeVisible (*innerEditor);
    startTimer (100);
}

ScalablePluginEditor::~ScalablePluginEditor()
{
    innerEditor.reset();
    scaleBinding.tree = {};
    stopTimer();
}

float ScalablePluginEditor::scaleForSetting (const juce::var& percent)
{
    // The settings file gives the scale back as text ("125.0"): read text as a number.
    const float v = (percent.isVoid() || percent.isObject() || percent.isArray()) ? 0.0f : (float) percent;
    // A setting of 125 gives 1.25; an unset property was read as 0 and gives 1.
    const float s = v == 0.0f ? 1.0f : v * 0.01f;

    // As a negated range test this also catches NaN, which fails both comparisons.
    if (! (s >= 0.25f && s <= 8.0f))
        return 1.0f;

    return s;
}

void ScalablePluginEditor::applyScaledSize()
{
    // Adding 0.5 rounds to the nearest pixel: 335 * 1.25 = 418.75 becomes 419.
    setBounds (getX(), getY(), (int) ((float) baseWidth * scale + 0.5f), (int) ((float) baseHeight * scale + 0.5f));
}

void ScalablePluginEditor::timerCallback()
{
    stopTimer();
    applyScaledSize();
}

void ScalablePluginEditor::resized()
{
    if (innerEditor == nullptr || baseWidth <= 0 || baseHeight <= 0)
        return;

    // The larger ratio wins: a 1000 x 600 window over an 800 x 600 base gives max (1.25, 1.0) =
    // 1.25.
    const float s = juce::jmax ((float) getWidth() / (float) baseWidth, (float) getHeight() / (float) baseHeight);
    innerEditor->setScaleFactor (s);
}

int ScalablePluginEditor::getControlParameterIndex (juce::Component& component)
{
    return innerEditor != nullptr ? innerEditor->getControlParameterIndex (component) : -1;
}

void ScalablePluginEditor::replaceInnerEditor (std::unique_ptr<juce::AudioProcessorEditor> newEditor)
{
    if (newEditor == nullptr)
        return;

    if (innerEditor != nullptr)
        removeChildComponent (innerEditor.get());

    innerEditor = std::move (newEditor);
    addAndMakeVisible (*innerEditor);
    // The base size stays that of the first editor, so the new one is scaled against it.
    resized();
}
bool ScalablePluginEditor::keyPressed (const juce::KeyPress& key)
{
    if (innerEditor == nullptr)
        return false;

    // A key from inside the product editor has been offered to it already.
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    if (focused != nullptr && (focused == innerEditor.get() || innerEditor->isParentOf (focused)))
        return false;

    return innerEditor->keyPressed (key);
}
} // namespace hvk
