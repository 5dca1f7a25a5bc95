/*
 * Gives each editor test a new processor and the editor window made from it, with direct access to
 * the inner GUI, the parameter tree and the undo manager.
 */
#pragma once

// A processor with its product editor inside the scalable window, and a pump
// for JUCE's message queue.

#include "framework/core/Identifiers.h"
#include "framework/gui/ScalablePluginEditor.h"
#include "reverb/editor/TarvexEditorFactory.h"
#include "reverb/editor/TarvexGUI.h"
#include "reverb/processor/ReverbIdentifiers.h"
#include "reverb/processor/TarvexAudioProcessor.h"

#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

#include <memory>

namespace editortest
{
using hvk::test::pumpMessages;

class EditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor = std::make_unique<TarvexAudioProcessor> (&createTarvexEditor);
        window.reset (dynamic_cast<hvk::ScalablePluginEditor*> (processor->createEditor()));
        // A fatal failure here skips the test body, so gui() can use window unchecked.
        ASSERT_NE (window, nullptr);
        pumpMessages();
    }

    void TearDown() override
    {
        // The window goes before the processor it was made from, and messages still queued are
        // delivered while the processor exists.
        window.reset();
        pumpMessages();
        processor.reset();
    }

    TarvexGUI& gui() { return *dynamic_cast<TarvexGUI*> (window->innerEditor.get()); }
    juce::ValueTree params() { return processor->params; }
    juce::UndoManager* undo() { return processor->undoManager.get(); }

    std::unique_ptr<TarvexAudioProcessor> processor;
    std::unique_ptr<hvk::ScalablePluginEditor> window;
};
} // namespace editortest
