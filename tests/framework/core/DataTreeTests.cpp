/*
 * Checks how hvk::DataTree passes changes of a juce::ValueTree on to one callback per property and
 * to hooks for property changes, added children and removed children. The tests register
 * listeners, write to the tree and count what arrives. ValueTree objects are handles to shared
 * data, so a write through any handle reaches the DataTree bound to it. Registering a callback
 * already runs it once, so the expected counts include that call. The last tests check identifier
 * constants and the starting values of the shared tuning.
 */
#include "framework/core/DataTree.h"
#include "framework/core/Identifiers.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
const juce::Identifier gainId ("gain");

TEST (DataTree, CallbackRunsAtOnceWithTheCurrentValue)
{
    juce::ValueTree t ("params");
    // Set before the DataTree exists, so 3.5 can reach the callback only through the call made at
    // registration.
    t.setProperty (gainId, 3.5, nullptr);
    hvk::DataTree data (t, nullptr);

    std::vector<juce::var> seen;
    data.addPropertyCallback (gainId, [&seen] (const juce::var& v)
                              {
                                  seen.push_back (v);
                              });
    // A property the tree lacks still gets its first call, with a void value, so a callback must
    // cope with void.
    data.addPropertyCallback ("missing", [&seen] (const juce::var& v)
                              {
                                  seen.push_back (v);
                              });
    ASSERT_EQ (seen.size(), 2u);
    EXPECT_EQ ((double) seen[0], 3.5);
    EXPECT_TRUE (seen[1].isVoid());

    t.setProperty (gainId, 4.0, nullptr);
    ASSERT_EQ (seen.size(), 3u);
    EXPECT_EQ ((double) seen[2], 4.0);
}

TEST (DataTree, ASecondCallbackReplacesTheFirst)
{
    hvk::DataTree data (juce::Identifier ("params"), nullptr);
    int first = 0, second = 0;
    data.addPropertyCallback (gainId, [&first] (const juce::var&)
                              {
                                  ++first;
                              });
    data.addPropertyCallback (gainId, [&second] (const juce::var&)
                              {
                                  ++second;
                              });
    // Adds one call for second and none for first: a property holds one callback at a time, not a
    // list.
    data.tree.setProperty (gainId, 1, nullptr);
    EXPECT_EQ (first, 1);  // only its first call at registration
    EXPECT_EQ (second, 2); // registration and the change
}

TEST (DataTree, ChangesBelowTheTreeReachOnlyTheHook)
{
    juce::ValueTree root ("plugindata");
    juce::ValueTree child ("params");
    root.appendChild (child, nullptr);
    hvk::DataTree data (root, nullptr);

    int callbacks = 0;
    juce::ValueTree hookTree;
    juce::Identifier hookProperty;
    data.addPropertyCallback (gainId, [&callbacks] (const juce::var&)
                              {
                                  ++callbacks;
                              });
    data.onPropertyChange = [&] (juce::ValueTree& changed, juce::Identifier p)
    {
        hookTree = changed;
        hookProperty = p;
    };

    // The callback belongs to the bound tree's own properties. A property of the same name in a
    // child goes to the hook alone, which is told which tree changed.
    child.setProperty (gainId, 2, nullptr);
    EXPECT_EQ (callbacks, 1); // registration only
    // Equality of ValueTrees means the same shared node, not equal contents, so this shows that
    // the hook got the child itself.
    EXPECT_EQ (hookTree, child);
    EXPECT_EQ (hookProperty, gainId);

    root.setProperty (gainId, 2, nullptr);
    EXPECT_EQ (callbacks, 2);
    EXPECT_EQ (hookTree, root);
}

TEST (DataTree, ChildHooksSeeAdditionsAndRemovalsAnywhereBelow)
{
    juce::ValueTree root ("plugindata");
    juce::ValueTree child ("params");
    root.appendChild (child, nullptr);
    hvk::DataTree data (root, nullptr);

    std::vector<juce::String> events;
    data.onChildAdded = [&events] (juce::ValueTree& parent, juce::ValueTree& c)
    {
        events.push_back ("add " + parent.getType().toString() + "/" + c.getType().toString());
    };
    // The index is the place the child had before it was removed; by the time of the call it is no
    // longer in the parent.
    data.onChildRemoved = [&events] (juce::ValueTree& parent, juce::ValueTree& c, int index)
    {
        events.push_back ("remove " + parent.getType().toString() + "/" + c.getType().toString() + " " + juce::String (index));
    };

    child.appendChild (juce::ValueTree ("point"), nullptr);
    child.appendChild (juce::ValueTree ("point"), nullptr);
    // Removes the first of two equal points, hence index 0. The parent in all three events is
    // params, where the change took place, not the bound root.
    child.removeChild (0, nullptr);
    const std::vector<juce::String> expected { "add params/point", "add params/point", "remove params/point 0" };
    EXPECT_EQ (events, expected);
}

TEST (DataTree, UnboundTreeReportsOnceATreeIsAssigned)
{
    // Only an undo manager is given, and it is null, so there is no valid tree yet. Callbacks are
    // kept all the same and get void at registration.
    hvk::DataTree data (nullptr);
    int changes = 0;
    std::vector<juce::var> values;
    data.onPropertyChange = [&changes] (juce::ValueTree&, juce::Identifier)
    {
        ++changes;
    };
    data.addPropertyCallback (gainId, [&values] (const juce::var& v)
                              {
                                  values.push_back (v);
                              });
    ASSERT_EQ (values.size(), 1u);
    EXPECT_TRUE (values[0].isVoid());

    juce::ValueTree t ("params");
    t.setProperty (gainId, 1, nullptr);
    EXPECT_EQ (changes, 0);

    // Binding makes no report of its own: the 1 that t already holds is not delivered, and the
    // next value seen is the 5 written afterwards.
    data.tree = t;
    t.setProperty (gainId, 5, nullptr);
    EXPECT_EQ (changes, 1);
    ASSERT_EQ (values.size(), 2u);
    EXPECT_EQ ((int) values[1], 5);

    // Moving to another tree stops reports from the first.
    juce::ValueTree other ("params");
    // The callbacks and hooks stay with the DataTree while its listening moves. The write of 6 to
    // t therefore leaves changes at 1, and the 7 in the new tree makes it 2.
    data.tree = other;
    t.setProperty (gainId, 6, nullptr);
    EXPECT_EQ (changes, 1);
    other.setProperty (gainId, 7, nullptr);
    EXPECT_EQ (changes, 2);
}

TEST (DataTree, DestroyedTreeIsNoLongerCalled)
{
    juce::ValueTree t ("params");
    int calls = 0;
    {
        // The node behind t outlives this scope, so the DataTree has to stop listening when it is
        // destroyed; otherwise the later write would call into a dead object.
        hvk::DataTree data (t, nullptr);
        data.onPropertyChange = [&calls] (juce::ValueTree&, juce::Identifier)
        {
            ++calls;
        };
        t.setProperty (gainId, 1, nullptr);
    }
    t.setProperty (gainId, 2, nullptr);
    EXPECT_EQ (calls, 1);
}

TEST (DataTree, ACallbackMayReplaceItselfWhileRunning)
{
    hvk::DataTree data (juce::Identifier ("params"), nullptr);
    int replaced = 0;
    data.addPropertyCallback (gainId, [&] (const juce::var& v)
                              {
                                  // The call at registration passes void, so this test keeps the
                                  // replacement for the first real change. Writing 1 runs this
                                  // callback, which registers the new one and so brings replaced
                                  // to 1; writing 2 brings it to 2. The function being replaced is
                                  // still running, so it must stay alive until it returns.
                                  if (! v.isVoid())
                                      data.addPropertyCallback (gainId, [&replaced] (const juce::var&)
                                                                {
                                                                    ++replaced;
                                                                });
                              });
    data.tree.setProperty (gainId, 1, nullptr);
    data.tree.setProperty (gainId, 2, nullptr);
    EXPECT_EQ (replaced, 2); // its own first call, then the change
}

TEST (Identifiers, CompareByTextAndCase)
{
    EXPECT_EQ (hvk::id::attack, juce::Identifier ("attack"));
    EXPECT_EQ (hvk::id::plugindata.toString(), "plugindata");
    EXPECT_NE (hvk::id::progname, juce::Identifier ("ProgName"));
    // An identifier whose text is the word null, not an empty identifier.
    EXPECT_EQ (hvk::id::null.toString(), "null");
}

TEST (Identifiers, TuningStartsAt440)
{
    EXPECT_DOUBLE_EQ (hvk::tuningHz.load(), 440.0);
    // The base-2 logarithm of 440. It is held apart from the frequency, so the two must start in
    // agreement.
    EXPECT_DOUBLE_EQ (hvk::tuningLog2.load(), 8.78135971352466);
}
} // namespace
