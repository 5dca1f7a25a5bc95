#pragma once

// A host parameter bound to one property of the state tree through a
// parameter range. The tree stays the source of truth: host changes are
// queued and written into the tree on the message thread. Each slot carries
// the ID "p<index>", so hosts that name parameters by ID see 32 distinct,
// stable parameters; the plug-in keeps index-based IDs elsewhere.

#include "framework/core/ParameterRange.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace hvk
{
class PluginProcessor;

class HostParam : public juce::AudioProcessorParameterWithID, public juce::ValueTree::Listener
{
public:
    // Unbound: named "reserve<index>" and deaf to the host until attached.
    HostParam (const juce::String& name, int index);

    // The slot's parameter ID: fixed by its host index, never by what is bound.
    static juce::String idForIndex (int index);
    ~HostParam() override;

    // Binds to a property of a tree; may be repeated.
    void attach (PluginProcessor* owner, const juce::ValueTree& tree, const juce::Identifier& property, const ParameterRange* range,
                 const juce::String& name, float defaultValue, const juce::String& shortName, int index);

    // Host threads, including the audio thread: plain arithmetic, no allocation.
    float getValue() const override;
    // Host threads, including the audio thread: stores the value and queues
    // the parameter for the tree write under the owner's pending lock (unless
    // it is the owner's own stale report coming back).
    void setValue (float normalised) override;
    float getDefaultValue() const override;
    juce::String getName (int maximumLength) const override;
    juce::String getLabel() const override { return {}; }
    int getNumSteps() const override;
    bool isDiscrete() const override;
    bool isBoolean() const override;
    juce::String getText (float normalised, int maximumLength) const override;
    float getValueForText (const juce::String& text) const override;
    bool isMetaParameter() const override { return true; }

    void valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& changedProperty) override;
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override {}
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override {}
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override {}
    void valueTreeParentChanged (juce::ValueTree&) override {}

    const ParameterRange& getRange() const { return *range.load (std::memory_order_acquire); }
    // Message thread: shows the same stored value through another range (for
    // example milliseconds or beats); the host hears the new normalised value
    // and that the parameter's texts changed.
    void setRange (const ParameterRange* newRange);
    // The bound property's value as this parameter holds it (limited to the range).
    float readTreeValue() const;

    std::atomic<float> value { 0.0f }; // in the range's units
    // The host's last normalised value, read again when its tree write lands:
    // a range switched meanwhile (a time base set in the same batch) then
    // still gives the value the host meant.
    std::atomic<float> hostNormalised { 0.0f };
    std::atomic<float> defaultValue { 0.0f };
    std::atomic<bool> updatingFromHost { false };
    // Message thread: taken from the host's queue, its tree write not made yet.
    bool treeWriteDue = false;
    // Message thread: the normalised value the host knew when a load began.
    float normalisedBeforeLoad = 0.0f;

    // A value the plug-in reported to the host on its own (an editor edit, a
    // preset, a range switch), which the host may still hand back as its own.
    // Guarded by the owner's pending lock.
    enum class Report
    {
        none,
        outstanding, // the host has sent no other value since
        superseded   // the host has sent a newer value: the report is stale
    };
    Report report = Report::none;
    float reportedNormalised = 0.0f;
    juce::uint32 reportedAtMs = 0;
    // When the report became stale: its copy comes back, if at all, on the
    // host's next flush after that.
    juce::uint32 supersededAtMs = 0;
    // The host's value came so soon after the report that the two may have
    // crossed in the host, which then hands the report back on a flush that
    // comes as late as its message thread lets it: the report stays stale,
    // however late, until the host sends another value, its copies have come
    // (twice at the most), or the plug-in reports again.
    bool reportCrossed = false;
    int crossedCopiesLeft = 0;
    // The host is due to hear the parameter's value (reportQuiet: without a
    // gesture). Guarded by the owner's pending lock.
    bool reportRequested = false;
    bool reportQuiet = false;
    // A stale report was dropped: the host hears the value kept, on the
    // message thread.
    std::atomic<bool> reportDue { false };
    // When the host last sent a value (milliseconds counter).
    std::atomic<juce::uint32> lastHostValueMs { 0 };
    std::atomic<PluginProcessor*> owner { nullptr };
    juce::ValueTree tree;
    juce::Identifier property;
    // The bound property's name (the base's name is the one given at construction).
    juce::String boundName;
    juce::String shortName;
    int index = 0;
    // May be replaced on the message thread while host threads read it.
    std::atomic<const ParameterRange*> range { nullptr };
    ParameterRange ownRange; // 0..1, used before attachment

private:
    // The name given at construction, stale once another property is bound:
    // out of reach, so that no caller reads it for boundName.
    using juce::AudioProcessorParameterWithID::name;
    static float toFloat (const juce::var& v);
};
} // namespace hvk
