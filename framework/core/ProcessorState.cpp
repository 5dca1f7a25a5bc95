// Saving and restoring the processor's state: a cleaned copy of "plugindata"
// as XML text or binary tree data, merged onto the default state on load.

#include "framework/core/Identifiers.h"
#include "framework/core/PluginProcessor.h"
#include "framework/core/ProductInfo.h"
#include "framework/core/TreeValues.h"

#include <cmath>
#include <tuple>

namespace hvk
{
namespace
{
// What a saved state never carries, and a loaded one is cleared of: editor
// commands, per-user settings and private scratch data.
void removeNonStateParts (juce::ValueTree& state, bool everyChildOfAType)
{
    for (const auto& type : { juce::Identifier ("valranges"), id::guievents, juce::Identifier ("stringtables"), id::globalparams })
    {
        do
        {
            const juce::ValueTree child = state.getChildWithName (type);

            if (! child.isValid())
                break;

            state.removeChild (child, nullptr);
        } while (everyChildOfAType);
    }

    removeChildrenOfTypeRecursively (state, id::vd);
    removePropertyRecursively (state, id::vd, nullptr);
    removePropertyRecursively (state, id::presetundotimestamp, nullptr);
}

// A loaded value as a number: NaN when it is none (a text that is no plain
// number, such as "nan" or "1,5 dB", an array, binary data).
double loadedNumber (const juce::var& v)
{
    if (v.isString())
    {
        const auto t = v.toString().trim();
        return t.isNotEmpty() && t.containsOnly ("0123456789.,+-eE") ? t.getDoubleValue() : std::nan ("");
    }
    return v.isDouble() || v.isInt() || v.isInt64() || v.isBool() ? (double) v : std::nan ("");
}

// A number text that reads back as the same text.
bool numberFromText (const juce::String& t, juce::var& number)
{
    if (t.isEmpty() || t.length() > 63 || ! t.containsOnly ("0123456789.+-e"))
        return false;

    const juce::var candidate = t.containsAnyOf (".e") ? juce::var (t.getDoubleValue()) : juce::var (t.getIntValue());

    if (candidate.toString() != t)
        return false;

    if (candidate.isDouble() && ! std::isfinite ((double) candidate))
        return false;

    number = candidate;
    return true;
}
} // namespace

bool PluginProcessor::isValidState (const juce::ValueTree& state) const
{
    return state.isValid() && state.hasProperty (id::magic) && textOf (state.getProperty (id::magic)) == product::name;
}

void PluginProcessor::convertNumericStrings (juce::ValueTree& tree, juce::UndoManager* um) const
{
    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const juce::Identifier name = tree.getPropertyName (i);

        if (textProperties.count (name) != 0)
            continue;

        const juce::var& value = tree.getProperty (name);

        if (! value.isString())
            continue;

        juce::var number;

        if (numberFromText (textOf (value), number))
            tree.setProperty (name, number, um);
    }

    for (int i = 0; i < tree.getNumChildren(); ++i)
    {
        juce::ValueTree child = tree.getChild (i);
        convertNumericStrings (child, um);
    }
}

void PluginProcessor::mergeState (juce::ValueTree& destination, const juce::ValueTree& source, juce::UndoManager* um)
{
    if (! destination.isValid() || ! source.isValid() || ! destination.hasType (source.getType()))
        return;

    // Depth first, each node before its children: the node's path in the
    // source names its counterpart in the destination.
    std::function<void (const juce::ValueTree&, TreePath&)> visit = [&] (const juce::ValueTree& node, TreePath& path)
    {
        juce::ValueTree target = findTreeByPath (path, destination);

        if (target.isValid())
        {
            for (int i = 0; i < node.getNumProperties(); ++i)
            {
                const juce::Identifier name = node.getPropertyName (i);
                target.setProperty (name, node.getProperty (name), um);
            }
        }
        else
        {
            const TreePath parentPath (path.begin(), path.end() - 1);
            juce::ValueTree parent = findTreeByPath (parentPath, destination);

            if (! parent.isValid())
                return;

            juce::ValueTree added (node.getType());

            for (int i = 0; i < node.getNumProperties(); ++i)
            {
                const juce::Identifier name = node.getPropertyName (i);
                added.setProperty (name, node.getProperty (name), nullptr);
            }

            parent.appendChild (added, um);
        }

        for (int i = 0; i < node.getNumChildren(); ++i)
        {
            const juce::ValueTree child = node.getChild (i);
            int sameType = 0;

            for (int j = 0; j < i; ++j)
                if (node.getChild (j).hasType (child.getType()))
                    ++sameType;

            path.push_back ({ child.getType(), sameType });
            visit (child, path);
            path.pop_back();
        }
    };

    TreePath path { { source.getType(), 0 } };
    visit (source, path);
}

void PluginProcessor::stripTransientState (juce::ValueTree& state)
{
    juce::ValueTree p = state.getChildWithName (id::params);

    for (const auto& property : { id::wrappertype, id::samplerate, id::numinch, id::numoutch, id::editorsopen, id::timestamp })
        p.removeProperty (property, nullptr);

    if (useXmlState)
        convertNumericStrings (state, nullptr);
}

void PluginProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // Hosts save from their own thread (VST3 and LV2 on Linux, where the
    // plug-in's message thread is its own): the tree is read while the
    // message thread stands still.
    const ScopedMessageThreadAccess messageThread;

    // A save includes every host change made before it, even one whose tree
    // write the timer has not made yet.
    pushHostParameterChangesToPluginData (false);

    juce::ValueTree state = pluginData.createCopy();
    removeNonStateParts (state, false);
    stripTransientState (state);
    if (! isSavingProgram)
        addSessionValues (state);

    state.setProperty (id::magic, product::name, nullptr);
    state.setProperty (id::version, product::stateVersion, nullptr);
    state.setProperty (id::pluginversion, product::pluginVersion, nullptr);

    destData.reset();
    juce::MemoryOutputStream stream (destData, false);

    if (useXmlState)
    {
        if (auto xml = state.createXml())
            xml->writeTo (stream);
    }
    else
    {
        state.writeToStream (stream);
    }
}

void PluginProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0 || (size_t) sizeInBytes > maximumStateBytes)
        return;

    // The tree changes only while the message thread stands still. A host
    // calling from another thread gets its state applied at once, so the
    // state and the parameter values it reads back straight after are the
    // ones it set.
    const ScopedMessageThreadAccess messageThread;
    restoreState (data, (size_t) sizeInBytes);
}

void PluginProcessor::limitHostParamValues (juce::ValueTree& mergedState)
{
    for (auto* p : hostParams)
    {
        if (p->owner.load() == nullptr || ! p->tree.isValid())
            continue;

        const TreePath path = getTreePath (p->tree, pluginData);
        juce::ValueTree node = findTreeByPath (path, mergedState);

        if (! node.isValid() || ! node.hasProperty (p->property))
            continue;

        // Limited in double precision: a value beyond a float's range would
        // not even convert.
        const juce::var& loaded = node.getProperty (p->property);
        const double d = loadedNumber (loaded);
        const auto& range = p->getRange();
        const double lo = std::min (range.minimum, range.maximum), hi = std::max (range.minimum, range.maximum);
        const float limited = std::isfinite (d) ? (float) juce::jlimit (lo, hi, d) : range.limitValue (range.defaultValue);

        // An on/off or choice value is stored as the step its text names, so
        // what is applied, shown and saved again is one and the same.
        const float stored = range.getNumSteps() > 0 ? range.convertFrom0to1 (range.convertTo0to1 (limited)) : limited;

        const bool outside = ! std::isfinite (d) || d < lo || d > hi;

        if (outside)
            noteLoadCorrection (p->boundName, loaded, range.valueToTextWithUnit (stored, 64));

        if (outside || stored != limited || ! (loaded.isDouble() || loaded.isInt() || loaded.isInt64() || loaded.isBool()))
            node.setProperty (p->property, (double) stored, nullptr);
    }
}

void PluginProcessor::limitStateTexts (juce::ValueTree& mergedState)
{
    juce::ValueTree p = mergedState.getChildWithName (id::params);

    for (const auto& [name, limit, what] : { std::tuple { id::progname, maximumProgramNameLength, "The program name" },
                                             std::tuple { id::presetdesc, maximumDescriptionLength, "The preset description" } })
    {
        if (! p.hasProperty (name))
            continue;

        const juce::var& loaded = p.getProperty (name);
        const bool text = loaded.isString() || loaded.isInt() || loaded.isInt64() || loaded.isDouble() || loaded.isBool();
        const juce::String t = text ? textOf (loaded) : juce::String();

        if (t.length() > limit)
            loadCorrections.add (juce::String (what) + " was longer than " + juce::String (limit) + " characters and is cut there");
        else if (! text)
            noteLoadCorrection (what, loaded, "an empty text");

        if (! loaded.isString() || t.length() > limit)
            p.setProperty (name, t.substring (0, limit), nullptr);
    }
}

void PluginProcessor::replaceNonFiniteNumbers (juce::ValueTree& tree)
{
    // Whatever no check above knew of: a NaN or an infinity anywhere would
    // stay in the tree and be saved again, and JUCE's text of it is undefined.
    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto name = tree.getPropertyName (i);
        const juce::var& v = tree.getProperty (name);

        if (v.isDouble() && ! std::isfinite ((double) v))
        {
            noteLoadCorrection (tree.getType().toString() + " " + name.toString(), v, "0");
            tree.setProperty (name, 0.0, nullptr);
        }
    }

    for (auto child : tree)
        replaceNonFiniteNumbers (child);
}

void PluginProcessor::noteLoadCorrection (const juce::String& what, const juce::var& loaded, const juce::String& used)
{
    // Binary states may carry anything: only a short text of it is shown.
    const juce::String text = loaded.isString() || loaded.isDouble() || loaded.isInt() || loaded.isInt64() || loaded.isBool()
                                  ? textOf (loaded)
                                  : juce::String ("a value of the wrong kind");
    loadCorrections.add (what + " was " + (text.length() > 40 ? text.substring (0, 40) + "..." : text) + ", " + used + " is used");
}

bool PluginProcessor::restoreState (const void* data, size_t size)
{
    // Each parameter the load changes is reported once, when it is complete.
    ++reportsHeld;
    const juce::ScopeGuard releaseReports { [this]
                                            {
                                                if (--reportsHeld == 0)
                                                    flushReports();
                                            } };

    const juce::var bypassBefore = params.getProperty (id::bypass);
    const bool hadBypass = params.hasProperty (id::bypass);

    juce::ValueTree loaded = parseStateData (data, size);

    if (! isValidState (loaded) || ! upgradeState (loaded))
        return false;

    loadCorrections.clear();

    // The load supersedes every host change queued before it (a host may send
    // a value just before the state, in the same call).
    discardPendingHostChanges();
    supersedeReports();

    for (auto* p : hostParams)
        p->normalisedBeforeLoad = p->getValue();

    // Exactly what a save leaves out is dropped before the merge, so a state
    // can never post editor commands or rewrite per-user settings.
    removeNonStateParts (loaded, true);
    stripTransientState (loaded);

    juce::ValueTree merged = defaultState.isValid() ? defaultState.createCopy() : juce::ValueTree (id::plugindata);
    mergeState (merged, loaded, nullptr);
    limitHostParamValues (merged);
    limitStateTexts (merged);
    adjustLoadedState (merged);
    replaceNonFiniteNumbers (merged);

    {
        const juce::ScopedValueSetter<bool> merging (isMergingState, true);
        mergeState (pluginData, merged, undoManager.get());
    }

    stateLoaded();

    if (isLoadingProgram)
    {
        const juce::int64 stamp = undoManager->getTimeOfUndoTransaction().toMilliseconds();
        params.setProperty (id::presetundotimestamp, stamp, undoManager.get());

        if (getBypassParameter() != nullptr)
        {
            if (hadBypass)
                params.setProperty (id::bypass, bypassBefore, nullptr);
            else
                params.removeProperty (id::bypass, nullptr);
        }
    }
    else
    {
        undoManager->clearUndoHistory();
    }

    syncHostParamsWithTree();
    return true;
}
} // namespace hvk
