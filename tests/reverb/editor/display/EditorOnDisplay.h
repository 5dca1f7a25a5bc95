/*
 * Opens a processor and its editor window for each test, at the scale percentage given as the test
 * parameter, and takes both down afterwards. SetUp writes the scale before it creates the editor
 * and returns once the window's pixels have settled. Tests then change state through params() or
 * showTab(), and settle() runs the message loop, finishes pending paints and captures the screen
 * until two captures in a row match. Bounds inside gui() are in unscaled editor units while
 * captures are in screen pixels, and scale() converts between them.
 */
#pragma once

// The product editor in a real window on the virtual display, at the scale
// the test is given: the fixture that opens it, settles its painting and
// keeps a picture of the screen when a check fails.

#include "TextFit.h"
#include "VirtualDisplay.h"

#include "framework/core/Identifiers.h"
#include "framework/gui/CSplinePointSelection.h"
#include "framework/gui/ColourIds.h"
#include "framework/gui/ColourScheme.h"
#include "framework/gui/PopupMenuControlPointWeight.h"
#include "framework/gui/ScalablePluginEditor.h"
#include "reverb/editor/TarvexEditorFactory.h"
#include "reverb/editor/TarvexGUI.h"
#include "reverb/processor/ReverbIdentifiers.h"
#include "reverb/processor/TarvexAudioProcessor.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace displaytest
{
namespace id = hvk::id;
using hvk::test::runMessageLoopFor;
using hvk::test::runMessageLoopUntil;

inline bool sameImage (const juce::Image& a, const juce::Image& b)
{
    // Checked first, so that the row loop cannot read past the end of a smaller second image.
    if (a.getBounds() != b.getBounds())
        return false;
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly), db (b, juce::Image::BitmapData::readOnly);
    // Rows are compared one at a time because a line may be padded beyond its pixels: at 4 bytes a
    // pixel, a 578 pixel row compares 2312 bytes.
    for (int y = 0; y < a.getHeight(); ++y)
        if (std::memcmp (da.getLinePointer (y), db.getLinePointer (y), (size_t) (a.getWidth() * da.pixelStride)) != 0)
            return false;
    return true;
}

inline juce::File snapshotFolder() { return juce::File::getCurrentWorkingDirectory().getChildFile ("editor-snapshots"); }

inline juce::String testName()
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Names of parameterised tests contain slashes, which would become folders in a path; the
    // result reads like Scales_EditorOnDisplay_SomeTest_At200.
    return juce::String (info->test_suite_name()).replace ("/", "_") + "_" + juce::String (info->name()).replace ("/", "_");
}

class EditorOnDisplay : public ::testing::TestWithParam<int>
{
protected:
    void SetUp() override
    {
        // Removes the picture of an earlier run, so that one found afterwards belongs to a failure
        // of this run.
        snapshotFolder().getChildFile (testName() + ".png").deleteFile();
        processor = std::make_unique<TarvexAudioProcessor> (&createTarvexEditor);
        processor->globalParams.setProperty (id::guiscale, GetParam(), nullptr);
        // The caller owns what createEditor() returns. If the cast gives null, the assertion ends
        // SetUp but TearDown still runs, which is why it tests the window for null.
        window.reset (dynamic_cast<hvk::ScalablePluginEditor*> (processor->createEditor()));
        ASSERT_NE (window, nullptr);
        window->setTopLeftPosition (40, 40);
        window->addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar | juce::ComponentPeer::windowHasTitleBar);
        window->setVisible (true);
        // Pop-up menus close when the program is not in front; with no window
        // manager, nothing else gives the window the focus.
        window->toFront (true);
        settle();
    }

    void TearDown() override
    {
        if (HasFailure() && window != nullptr)
        {
            // Only a failed check keeps a picture of the screen.
            snapshotFolder().createDirectory();
            const auto file = snapshotFolder().getChildFile (testName() + ".png");
            juce::FileOutputStream out (file);
            if (out.openedOk() && juce::PNGImageFormat().writeImageToStream (capture (window->getScreenBounds()), out))
                std::cout << "screen kept in " << file.getFullPathName() << "\n";
        }
        // Parks the pointer outside the window's area, so that the next test does not begin with
        // it over a control.
        juce::Desktop::setMousePosition ({ 2500, 1500 });
        // The window goes before the processor it was created from, with the message loop run in
        // between for messages still waiting.
        window.reset();
        runMessageLoopFor (20);
        processor.reset();
    }

    static juce::Image capture (juce::Rectangle<int> screenArea) { return displaytest::captureScreen (screenArea); }

    // Runs the message loop until the area's pixels stop changing.
    juce::Image settle (juce::Rectangle<int> screenArea = {})
    {
        if (screenArea.isEmpty())
            screenArea = window->getScreenBounds();
        const auto paintNow = [this]
        {
            if (auto* peer = window->getPeer())
                displaytest::finishPaints (*peer, []
                                           {
                                               runMessageLoopFor (5);
                                           });
        };
        // Gives a change just made time to reach the screen; without this wait, two equal captures
        // of the old state could pass for a settled one.
        runMessageLoopFor (60);
        paintNow();
        auto last = capture (screenArea);
        // At most 40 rounds of 25 ms, about a second plus painting. An area that keeps changing is
        // no failure here: the last capture is returned.
        for (int i = 0; i < 40; ++i)
        {
            runMessageLoopFor (25);
            paintNow();
            auto now = capture (screenArea);
            if (sameImage (now, last))
                return now;
            last = now;
        }
        return last;
    }

    TarvexGUI& gui() { return *dynamic_cast<TarvexGUI*> (window->innerEditor.get()); }
    hvk::EnvelopeEditorCS& envelopes() { return *gui().envelopeEditor; }
    float scale() const { return (float) GetParam() * 0.01f; }
    juce::ValueTree params() { return processor->params; }

    void showTab (int tab)
    {
        params().setProperty (id::enveditmode, tab, nullptr);
        settle();
    }

    hvk::CSplineHandlesControl* controlFor (const juce::Identifier& type)
    {
        // The lock covers the search alone. The control stays owned by the envelope editor, and
        // null means that no control has this envelope type.
        const juce::ScopedLock sl (envelopes().lock);
        for (auto& c : envelopes().handleControls)
            if (c->controller.envelopeTree.tree.hasType (type))
                return c.get();
        return nullptr;
    }

    juce::Point<int> screenPointOf (juce::Component& c, juce::Point<float> local)
    {
        return c.localPointToGlobal (local).roundToInt();
    }

    // Declared before the window, so that destruction in reverse order also removes the window
    // first.
    std::unique_ptr<TarvexAudioProcessor> processor;
    std::unique_ptr<hvk::ScalablePluginEditor> window;
};

} // namespace displaytest
