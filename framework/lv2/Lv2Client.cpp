// The LV2 plug-in and its UI around the product's processor.

#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "framework/lv2/Lv2Plugin.h"

#include <juce_audio_plugin_client/utility/juce_CreatePluginFilter.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <juce_audio_plugin_client/utility/juce_LinuxMessageThread.h>

// The LV2 headers' iteration macros trip -Wparentheses.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wparentheses"
#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#pragma GCC diagnostic pop
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/time/time.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <dlfcn.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

namespace hvk::lv2
{
namespace
{
// Returns the feature's data and not the feature, so a feature that comes without data looks the
// same as a missing one. The list ends with a null entry, and a null list counts as empty.
const void* findFeature (const LV2_Feature* const* features, const char* uri)
{
    for (auto f = features; f != nullptr && *f != nullptr; ++f)
        if (std::strcmp ((*f)->URI, uri) == 0)
            return (*f)->data;
    return nullptr;
}

// Used when the host names no usable maximum. run() splits longer calls, so this is a working size
// and not a limit on what the host may ask for.
constexpr uint32_t fallbackBlockLength = 4096;

// The tempo and transport the host sends in time:Position objects.
class PlayHead final : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override { return info; }
    // Stays empty until the first time:Position arrives, so the processor can tell an unknown
    // transport from a stopped one.
    juce::Optional<PositionInfo> info;
};

// One plug-in instance, the object behind the host's LV2_Handle. The host connects its buffers
// with connect() and then calls run(), which reads transport events and parameter ports before it
// processes any audio. store() and retrieve() save and restore the processor's state as text. The
// UI works on the same object, reached through instance-access, and reports its port writes with
// noteUiWrite().
class Plugin final
{
public:
    Plugin (double rate, uint32_t blockLength, const LV2_URID_Map& map)
        : processor (juce::createPluginFilterOfType (juce::AudioProcessor::wrapperType_LV2)),
          maxBlock (blockLength)
    {
        auto urid = [&map] (const char* uri)
        {
            return map.map (map.handle, uri);
        };
        // URIDs are mapped once here, so that run() only compares integers. The list is positional
        // and must keep the order of the fields in Uris.
        uris = { urid (LV2_ATOM__Blank), urid (LV2_ATOM__Object), urid (LV2_ATOM__Float),
                 urid (LV2_ATOM__Double), urid (LV2_ATOM__Int), urid (LV2_ATOM__Long),
                 urid (LV2_ATOM__String), urid (LV2_TIME__Position), urid (LV2_TIME__beatsPerMinute),
                 urid (LV2_TIME__speed), urid (LV2_TIME__frame), urid (LV2_TIME__barBeat),
                 urid (LV2_TIME__beatsPerBar), urid (LV2_TIME__beatUnit), urid (LV2_TIME__bar),
                 urid (stateKey().toRawUTF8()), urid (programKey().toRawUTF8()) };

        // The order of these steps matters: the buses are enabled before the channels are counted,
        // and the play head, rate and block size are set before prepareToPlay(), where a processor
        // may read them.
        processor->enableAllBuses();
        parameters = processor->getParameters();
        portInfo = describePorts (*processor);
        portData.assign (portInfo.size(), nullptr);
        // NaN equals nothing, so the first value on each port counts as a change, even a 0.
        lastPortValue.assign (portInfo.size(), std::numeric_limits<float>::quiet_NaN());
        uiValue = std::make_unique<std::atomic<float>[]> (portInfo.size());
        // For the same reason no port value passes for an echo until the UI has written one.
        for (size_t i = 0; i < portInfo.size(); ++i)
            uiValue[i] = std::numeric_limits<float>::quiet_NaN();

        processor->setPlayHead (&playHead);
        processor->setRateAndBufferSizeDetails (rate, (int) maxBlock);
        processor->prepareToPlay (rate, (int) maxBlock);
        // process() serves two input and two output ports, hence at least 2. The larger of the two
        // totals is taken because processBlock() reads its input from and writes its output to the
        // same buffer.
        const int channels = std::max ({ 2, processor->getTotalNumInputChannels(), processor->getTotalNumOutputChannels() });
        audio.setSize (channels, (int) maxBlock);
    }

    ~Plugin()
    {
        processor->releaseResources();
    }

    // Only stores the pointer. A host may connect a port again between runs, or connect it to
    // null, so the code that uses these pointers tests them first.
    void connect (uint32_t port, void* data)
    {
        switch (port)
        {
            case audioIn1:
            case audioIn2:
                // The index is 0 or 1, which needs the two port numbers to be adjacent; the
                // outputs work the same way.
                inputs[port - audioIn1] = static_cast<const float*> (data);
                break;
            case audioOut1:
            case audioOut2:
                outputs[port - audioOut1] = static_cast<float*> (data);
                break;
            case events: eventsIn = static_cast<const LV2_Atom_Sequence*> (data); break;
            case latency: latencyOut = static_cast<float*> (data); break;
            case enabled: enabledIn = static_cast<const float*> (data); break;
            case freeWheeling: freeWheelingIn = static_cast<const float*> (data); break;
            default:
                // The first test keeps the unsigned subtraction from wrapping round; numbers past
                // the last parameter are ignored.
                if (port >= firstParameter && port - firstParameter < portData.size())
                    portData[port - firstParameter] = static_cast<const float*> (data);
                break;
        }
    }

    void run (uint32_t frames)
    {
        // Transport and parameters are read once per call. All pieces of a split call therefore
        // see the same values, and the time stamps of the events play no part.
        readEvents();
        readParameterPorts();

        const bool offline = freeWheelingIn != nullptr && *freeWheelingIn > 0.5f;
        if (offline != processor->isNonRealtime())
            processor->setNonRealtime (offline);

        // Without a connected port the plug-in counts as switched on.
        const bool on = enabledIn == nullptr || *enabledIn > 0.5f;

        for (uint32_t done = 0; done < frames;)
        {
            // With maxBlock at 512, a call for 1200 frames is processed as 512, 512 and 176. A
            // call for 0 frames skips the loop but still reads the ports and reports the latency.
            const auto n = std::min (frames - done, maxBlock);
            process (done, n, on);
            done += n;
        }

        // Reported after the processing, so a latency that changed during this call is already
        // included.
        if (latencyOut != nullptr)
            *latencyOut = (float) processor->getLatencySamples();
    }

    LV2_State_Status store (LV2_State_Store_Function storeFn, LV2_State_Handle handle)
    {
        juce::MemoryBlock block;
        processor->getStateInformation (block);
        // The binary state travels as a string, which the portable flag below allows on any
        // machine. MemoryBlock's Base64 text begins with the byte count and is not the standard
        // form, so it has to be read back with fromBase64Encoding(). The stored size includes the
        // terminating zero.
        const auto text = block.toBase64Encoding();
        return storeFn (handle, uris.stateKey, text.toRawUTF8(), text.getNumBytesAsUTF8() + 1, uris.atomString,
                        LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
    }

    LV2_State_Status retrieve (LV2_State_Retrieve_Function retrieveFn, LV2_State_Handle handle)
    {
        size_t size = 0;
        uint32_t type = 0, flags = 0;
        const auto* data = retrieveFn (handle, uris.stateKey, &size, &type, &flags);

        if (data == nullptr)
        {
            // Presets of earlier builds name a program, which is the state the
            // plug-in holds already.
            if (retrieveFn (handle, uris.programKey, &size, &type, &flags) != nullptr)
                return LV2_STATE_SUCCESS;
            return LV2_STATE_ERR_NO_PROPERTY;
        }

        // store() writes a string; a value of any other type is refused before it is read as text.
        if (type != uris.atomString)
            return LV2_STATE_ERR_BAD_TYPE;

        juce::MemoryBlock block;
        if (! block.fromBase64Encoding (juce::String::fromUTF8 (static_cast<const char*> (data), (int) std::strlen (static_cast<const char*> (data)))))
            return LV2_STATE_ERR_UNKNOWN;

        processor->setStateInformation (block.getData(), (int) block.getSize());

        // The restored values win over what the ports held before (a state
        // saved without port values leaves them at their defaults); a port
        // the host sets from here on applies. Never concurrent with run().
        for (size_t i = 0; i < portData.size(); ++i)
            if (portData[i] != nullptr)
                lastPortValue[i] = *portData[i];
        return LV2_STATE_SUCCESS;
    }

    juce::AudioProcessor& getProcessor() { return *processor; }
    size_t numParameterPorts() const { return portInfo.size(); }
    const PortInfo& port (size_t i) const { return portInfo[i]; }

    // The UI's own write of a port: the parameter holds that value already.
    void noteUiWrite (size_t index, float portValue) { uiValue[index].store (portValue, std::memory_order_relaxed); }

private:
    // Applies the port values that changed since they were last looked at. The comparison is with
    // the port's last value and not with the parameter, so a change made by the editor or a preset
    // stands for as long as the host leaves the port alone.
    void readParameterPorts()
    {
        for (size_t i = 0; i < portData.size(); ++i)
        {
            if (portData[i] == nullptr)
                continue;

            const float v = *portData[i];
            // NaN never equals the stored value, so without the second test it would go through on
            // every run.
            if (v == lastPortValue[i] || std::isnan (v))
                continue;

            // Stored before the echo test, so that an echo is used up once. If the UI wrote 0.3
            // and the port now turns to 0.3, the value is noted here, but the parameter, which may
            // be at 0.4 by now, is left alone.
            lastPortValue[i] = v;

            // Changes a host sends on its own apply; the echo of the UI's own
            // write does not, the editor may have moved on since.
            if (v == uiValue[i].load (std::memory_order_relaxed))
                continue;

            auto& parameter = *parameters[(int) i];
            const float normalised = toNormalised (parameter, portInfo[i].normalised, v);
            // setValueNotifyingHost() would call the listeners and make an open UI write the
            // host's own value back to its port.
            if (normalised != parameter.getValue())
                parameter.setValue (normalised);
        }
    }

    // Gathers the transport from the time:Position events of this run into playHead, later events
    // overwriting earlier ones. A field that an event leaves out keeps its previous value.
    void readEvents()
    {
        if (eventsIn == nullptr)
            return;

        LV2_ATOM_SEQUENCE_FOREACH (eventsIn, ev)
        {
            // Blank is the older, deprecated type for objects and has the same layout, so both are
            // accepted.
            if (ev->body.type != uris.atomObject && ev->body.type != uris.atomBlank)
                continue;

            const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&ev->body);
            if (object->body.otype != uris.timePosition)
                continue;

            const LV2_Atom *bpm = nullptr, *speed = nullptr, *frame = nullptr, *barBeat = nullptr, *beatsPerBar = nullptr,
                           *beatUnit = nullptr, *bar = nullptr;
            // Each key is followed by the place for its value, and the 0 ends the list. A key the
            // object lacks leaves its pointer null, which number() answers with false.
            lv2_atom_object_get (object, uris.timeBpm, &bpm, uris.timeSpeed, &speed, uris.timeFrame, &frame, uris.timeBarBeat,
                                 &barBeat, uris.timeBeatsPerBar, &beatsPerBar, uris.timeBeatUnit, &beatUnit, uris.timeBar, &bar, 0);

            auto& info = playHead.info;
            if (! info.hasValue())
                info.emplace();

            double value = 0.0;
            if (number (bpm, value))
                info->setBpm (value);
            // Any speed other than 0 counts as playing, a negative one included.
            if (number (speed, value))
                info->setIsPlaying (value != 0.0);
            if (number (frame, value))
            {
                info->setTimeInSamples ((int64_t) value);
                info->setTimeInSeconds (value / processor->getSampleRate());
            }
            double perBar = 0.0, unit = 0.0;
            if (number (beatsPerBar, perBar) && number (beatUnit, unit) && perBar > 0.0 && unit > 0.0)
                info->setTimeSignature (juce::AudioPlayHead::TimeSignature { (int) perBar, (int) unit });
            double barNumber = 0.0;
            if (number (bar, barNumber) && number (barBeat, value) && perBar > 0.0 && unit > 0.0)
            {
                // LV2 counts in beats of the beat unit, the play head in quarter notes. In 6/8 a
                // bar has 6 * 4 / 8 = 3 quarters, so bar 2, counted from 0, starts at 6; a barBeat
                // of 3 adds 3 * 4 / 8 = 1.5 and gives the position 7.5.
                const double quartersPerBar = perBar * 4.0 / unit;
                info->setBarCount ((int64_t) barNumber);
                info->setPpqPositionOfLastBarStart (barNumber * quartersPerBar);
                info->setPpqPosition (barNumber * quartersPerBar + value * 4.0 / unit);
            }
        }
    }

    // Accepts all four numeric atom types, since hosts differ in the type they send for the same
    // key. A null atom, another type and a value that is not finite all give false.
    bool number (const LV2_Atom* atom, double& out) const
    {
        if (atom == nullptr)
            return false;
        if (atom->type == uris.atomFloat)
            out = reinterpret_cast<const LV2_Atom_Float*> (atom)->body;
        else if (atom->type == uris.atomDouble)
            out = reinterpret_cast<const LV2_Atom_Double*> (atom)->body;
        else if (atom->type == uris.atomInt)
            out = reinterpret_cast<const LV2_Atom_Int*> (atom)->body;
        else if (atom->type == uris.atomLong)
            out = (double) reinterpret_cast<const LV2_Atom_Long*> (atom)->body;
        else
            return false;
        return std::isfinite (out);
    }

    // Processes n frames starting at offset. The input is copied to the plug-in's own buffer,
    // processed there and copied out again, so the host may use the same memory for an input and
    // an output.
    void process (uint32_t offset, uint32_t n, bool on)
    {
        const int channels = audio.getNumChannels();
        // The buffer holds its capacity: no reallocation within maxBlock.
        audio.setSize (channels, (int) n, false, false, true);

        for (int ch = 0; ch < channels; ++ch)
        {
            // Only two channels have ports. Further ones get silence, as does an input that is not
            // connected, so nothing is left over from the previous piece.
            const float* in = ch < 2 ? inputs[ch] : nullptr;
            if (in != nullptr)
                audio.copyFrom (ch, 0, in + offset, (int) n);
            else
                audio.clear (ch, 0, (int) n);
        }

        // A host that holds the callback lock (a state call elsewhere) gets
        // silence for this block rather than a wait.
        const juce::ScopedTryLock lock (processor->getCallbackLock());

        if (! lock.isLocked() || processor->isSuspended())
            audio.clear();
        else if (on)
            processor->processBlock (audio, midi);
        else
            processor->processBlockBypassed (audio, midi);

        // The buffer is reused, so events the processor left in it would look like input to the
        // next piece.
        midi.clear();

        for (int ch = 0; ch < 2; ++ch)
            if (outputs[ch] != nullptr)
                std::memcpy (outputs[ch] + offset, audio.getReadPointer (std::min (ch, channels - 1)), n * sizeof (float));
    }

    // Declared ahead of the processor, so that JUCE and its message thread start before it and are
    // still there while it is destroyed.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    juce::SharedResourcePointer<juce::MessageThread> messageThread;
    std::unique_ptr<juce::AudioProcessor> processor;
    juce::Array<juce::AudioProcessorParameter*> parameters;
    std::vector<PortInfo> portInfo;
    PlayHead playHead;
    juce::AudioBuffer<float> audio;
    juce::MidiBuffer midi;
    // The capacity of audio in frames. It must be above 0, or the loop in run() would not advance;
    // maxBlockLength() sees to that.
    uint32_t maxBlock;

    struct Uris
    {
        LV2_URID atomBlank, atomObject, atomFloat, atomDouble, atomInt, atomLong, atomString;
        LV2_URID timePosition, timeBpm, timeSpeed, timeFrame, timeBarBeat, timeBeatsPerBar, timeBeatUnit, timeBar;
        LV2_URID stateKey, programKey;
    } uris {};

    const float* inputs[2] {};
    float* outputs[2] {};
    const LV2_Atom_Sequence* eventsIn = nullptr;
    float* latencyOut = nullptr;
    const float* enabledIn = nullptr;
    const float* freeWheelingIn = nullptr;
    std::vector<const float*> portData;
    std::vector<float> lastPortValue;
    // The UI writes these while run() may be reading them, hence atomics. They cannot be copied,
    // which rules out a vector filled with assign() like the ones above.
    std::unique_ptr<std::atomic<float>[]> uiValue;
};

// The editor in the host's window. The host's UI thread runs JUCE's messages
// while a UI is open (through the idle interface).
class Ui final : private juce::Component, private juce::ComponentListener, private juce::AudioProcessorParameter::Listener
{
public:
    Ui (Plugin& p, void* parentWindow, LV2UI_Write_Function write, LV2UI_Controller c, const LV2UI_Resize* resize,
        const LV2UI_Touch* touch)
        : plugin (p), writeFunction (write), controller (c), resizeFeature (resize), touchFeature (touch),
          editor (p.getProcessor().createEditorIfNeeded())
    {
        // The object is then an empty shell; the instantiate function finds out through
        // hasEditor() and deletes it.
        if (editor == nullptr)
            return;

        setOpaque (true);
        addAndMakeVisible (*editor);
        setSize (editor->getWidth(), editor->getHeight());
        // With the host's window as the parent, this component is embedded in it instead of
        // opening a window of its own.
        addToDesktop (0, parentWindow);
        setVisible (true);
        editor->addComponentListener (this);

        const auto& parameters = plugin.getProcessor().getParameters();
        // Port i belongs to parameter i, here as in readParameterPorts(). Parameters without a
        // port are not listened to.
        for (size_t i = 0; i < plugin.numParameterPorts(); ++i)
            parameters[(int) i]->addListener (this);

        // The editor had its size before the listener was added, so the host has to be told of it
        // here.
        requestResize();
    }

    ~Ui() override
    {
        // The listeners go first, since a parameter can change on another thread and must not call
        // into an object that is being taken apart.
        const auto& parameters = plugin.getProcessor().getParameters();
        for (size_t i = 0; i < plugin.numParameterPorts(); ++i)
            parameters[(int) i]->removeListener (this);

        if (editor != nullptr)
        {
            editor->removeComponentListener (this);
            // The processor has to forget the editor before the member deletes it; otherwise the
            // next createEditorIfNeeded() would hand out the old pointer.
            plugin.getProcessor().editorBeingDeleted (editor.get());
        }
    }

    bool hasEditor() const { return editor != nullptr; }
    void* windowHandle() { return getWindowHandle(); }
    void idle()
    {
        // Once the host has the UI: its controls take the plug-in's values
        // (after a state that had none for them they stand at their defaults).
        if (! synced)
        {
            // Set before the loop, so that an idle() call made from within the host's write
            // function does not start it again.
            synced = true;
            const auto& parameters = plugin.getProcessor().getParameters();
            for (size_t i = 0; i < plugin.numParameterPorts(); ++i)
                parameterValueChanged ((int) i, parameters[(int) i]->getValue());
        }
        eventLoop->processPendingEvents();
    }

    int hostResize (int width, int height)
    {
        // setSize() leads through resized() to the editor and back to componentMovedOrResized()
        // before it returns. The flag keeps that path from asking the host for the very size it
        // has just given, and it is restored on leaving the scope.
        const juce::ScopedValueSetter<bool> scope (hostResizing, true);
        setSize (width, height);
        return 0;
    }

private:
    void resized() override
    {
        if (editor != nullptr)
            editor->setBounds (getLocalBounds());
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }

    void componentMovedOrResized (juce::Component&, bool, bool wasResized) override
    {
        if (wasResized && ! hostResizing)
            requestResize();
    }

    void requestResize()
    {
        if (editor == nullptr)
            return;
        // resized() then gives the editor the size it already has, which raises no further resize
        // callback, so this does not go round in circles.
        setSize (editor->getWidth(), editor->getHeight());
        if (resizeFeature != nullptr && resizeFeature->ui_resize != nullptr)
            resizeFeature->ui_resize (resizeFeature->handle, getWidth(), getHeight());
    }

    // A value the plug-in changed itself (editor, preset, restore) goes to the
    // host's port, where hosts show and record it.
    void parameterValueChanged (int index, float normalised) override
    {
        // A queued call can run after the UI has been deleted. self is null by then, and it is
        // tested before any member is used.
        juce::Component::SafePointer<juce::Component> self (this);
        auto send = [this, self, index, normalised]
        {
            if (self == nullptr || index < 0 || (size_t) index >= plugin.numParameterPorts())
                return;
            auto& parameter = *plugin.getProcessor().getParameters()[index];
            float value = toPortValue (parameter, plugin.port ((size_t) index).normalised, normalised);
            // Noted before the write, because the audio thread may see the new port value before
            // writeFunction returns and must already know it as an echo.
            plugin.noteUiWrite ((size_t) index, value);
            // Protocol 0 means a single float for a control port.
            writeFunction (controller, firstParameter + (uint32_t) index, sizeof (float), 0, &value);
        };

        // The host's write function belongs to its UI thread. A change made there is sent at once;
        // one from another thread is posted as a message.
        if (juce::MessageManager::getInstance()->isThisTheMessageThread())
            send();
        else
            juce::MessageManager::callAsync (send);
    }

    // Tells the host when the user takes hold of a control and lets go of it, so that it can hold
    // back its automation meanwhile. The thread rule is the same as for values.
    void parameterGestureChanged (int index, bool starting) override
    {
        if (touchFeature == nullptr || touchFeature->touch == nullptr)
            return;
        juce::Component::SafePointer<juce::Component> self (this);
        auto send = [this, self, index, starting]
        {
            if (self != nullptr)
                touchFeature->touch (touchFeature->handle, firstParameter + (uint32_t) index, starting);
        };

        if (juce::MessageManager::getInstance()->isThisTheMessageThread())
            send();
        else
            juce::MessageManager::callAsync (send);
    }

    // Declared before editor and therefore destroyed after it, so the editor has an event loop for
    // its whole life.
    juce::SharedResourcePointer<juce::HostDrivenEventLoop> eventLoop;
    Plugin& plugin;
    LV2UI_Write_Function writeFunction;
    LV2UI_Controller controller;
    const LV2UI_Resize* resizeFeature;
    const LV2UI_Touch* touchFeature;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    bool hostResizing = false;
    bool synced = false;
};

// Looks for the host's maximum block length, given as a positive Int or Long, and otherwise
// returns the fallback. The result is always above 0.
uint32_t maxBlockLength (const LV2_Feature* const* features, const LV2_URID_Map& map)
{
    const auto* options = static_cast<const LV2_Options_Option*> (findFeature (features, LV2_OPTIONS__options));
    if (options == nullptr)
        return fallbackBlockLength;

    const auto key = map.map (map.handle, LV2_BUF_SIZE__maxBlockLength);
    const auto intType = map.map (map.handle, LV2_ATOM__Int);
    const auto longType = map.map (map.handle, LV2_ATOM__Long);

    // The array ends with an entry whose key and value are both zero.
    for (auto o = options; o->key != 0 || o->value != nullptr; ++o)
    {
        if (o->key != key || o->value == nullptr)
            continue;
        if (o->type == intType && *static_cast<const int32_t*> (o->value) > 0)
            return (uint32_t) * static_cast<const int32_t*> (o->value);
        // Capped at 1 << 20 = 1048576 frames before the cast to 32 bits, which would turn a value
        // of 2^32 into 0.
        if (o->type == longType && *static_cast<const int64_t*> (o->value) > 0)
            return (uint32_t) std::min<int64_t> (*static_cast<const int64_t*> (o->value), 1 << 20);
    }
    return fallbackBlockLength;
}
} // namespace
} // namespace hvk::lv2

using hvk::lv2::Plugin;
using hvk::lv2::Ui;

// The host's entry point for the plug-in: it asks for index 0, 1 and so on until it gets null. The
// descriptor is static because the host keeps the pointer. Its entries stand in the order LV2
// fixes: URI, instantiate, connect_port, activate, run, deactivate, cleanup and extension_data.
extern "C" __attribute__ ((visibility ("default"))) const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    static const LV2_Descriptor descriptor {
        hvk::lv2::description().uri,
        [] (const LV2_Descriptor*, double rate, const char*, const LV2_Feature* const* features) -> LV2_Handle
        {
            const auto* map = static_cast<const LV2_URID_Map*> (hvk::lv2::findFeature (features, LV2_URID__map));
            // Without the URID map no event or state key can be recognised. The negated test
            // refuses a NaN rate too. Null tells the host that there is no instance.
            if (map == nullptr || ! (rate > 0.0))
                return nullptr;
            // The host holds the instance from here until it calls cleanup, which deletes it.
            return new Plugin (rate, hvk::lv2::maxBlockLength (features, *map), *map);
        },
        [] (LV2_Handle h, uint32_t port, void* data)
        {
            static_cast<Plugin*> (h)->connect (port, data);
        },
        [] (LV2_Handle) {},
        [] (LV2_Handle h, uint32_t frames)
        {
            static_cast<Plugin*> (h)->run (frames);
        },
        [] (LV2_Handle) {},
        [] (LV2_Handle h)
        {
            delete static_cast<Plugin*> (h);
        },
        [] (const char* uri) -> const void*
        {
            // The host finds save and restore only by asking for this interface; for other URIs
            // the answer is null, meaning not supported.
            static const LV2_State_Interface state {
                [] (LV2_Handle h, LV2_State_Store_Function store, LV2_State_Handle handle, uint32_t, const LV2_Feature* const*)
                {
                    return static_cast<Plugin*> (h)->store (store, handle);
                },
                [] (LV2_Handle h, LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle, uint32_t, const LV2_Feature* const*)
                {
                    return static_cast<Plugin*> (h)->retrieve (retrieve, handle);
                }
            };
            return std::strcmp (uri, LV2_STATE__interface) == 0 ? &state : nullptr;
        }
    };
    return index == 0 ? &descriptor : nullptr;
}

extern "C" __attribute__ ((visibility ("default"))) const LV2UI_Descriptor* lv2ui_descriptor (uint32_t index)
{
    // Static and declared ahead of the descriptor, which keeps a raw pointer into this string.
    static const juce::String uiUri = juce::String (hvk::lv2::description().uri) + ":UI";
    static const LV2UI_Descriptor descriptor {
        uiUri.toRawUTF8(),
        [] (const LV2UI_Descriptor*, const char*, const char*, LV2UI_Write_Function write, LV2UI_Controller controller,
            LV2UI_Widget* widget, const LV2_Feature* const* features) -> LV2UI_Handle
        {
            // Instance-access hands over the LV2_Handle that instantiate returned, so the cast
            // holds only for a UI in the same process as its plug-in.
            auto* plugin = static_cast<Plugin*> (const_cast<void*> (hvk::lv2::findFeature (features, LV2_INSTANCE_ACCESS_URI)));
            auto* parent = const_cast<void*> (hvk::lv2::findFeature (features, LV2_UI__parent));
            if (plugin == nullptr || parent == nullptr || write == nullptr)
                return nullptr;

            // Ui's Component base is built before its eventLoop member, so this reference makes
            // sure that the loop exists first.
            const juce::SharedResourcePointer<juce::HostDrivenEventLoop> eventLoop;
            auto ui = std::make_unique<Ui> (*plugin, parent, write, controller,
                                            static_cast<const LV2UI_Resize*> (hvk::lv2::findFeature (features, LV2_UI__resize)),
                                            static_cast<const LV2UI_Touch*> (hvk::lv2::findFeature (features, LV2_UI__touch)));
            if (! ui->hasEditor())
                return nullptr;
            *widget = ui->windowHandle();
            // Now owned by the host, until the cleanup function below deletes it.
            return ui.release();
        },
        [] (LV2UI_Handle ui)
        {
            // Ui's own reference goes before its Component base does; this one keeps the loop
            // until the delete is complete.
            const juce::SharedResourcePointer<juce::HostDrivenEventLoop> eventLoop;
            delete static_cast<Ui*> (ui);
        },
        // The editor follows the processor itself; port echoes need nothing.
        [] (LV2UI_Handle, uint32_t, uint32_t, uint32_t, const void*) {},
        [] (const char* uri) -> const void*
        {
            static const LV2UI_Idle_Interface idle { [] (LV2UI_Handle ui)
                                                     {
                                                         static_cast<Ui*> (ui)->idle();
                                                         // 0 asks the host to go on calling; any other value
                                                         // would say that the UI was closed.
                                                         return 0;
                                                     } };
            // The resize interface in the other direction: here the host calls the UI and passes
            // the UI handle as the first argument, so the struct's own handle stays null.
            static const LV2UI_Resize resize { nullptr, [] (LV2UI_Feature_Handle ui, int width, int height)
                                               {
                                                   return static_cast<Ui*> (ui)->hostResize (width, height);
                                               } };
            if (std::strcmp (uri, LV2_UI__idleInterface) == 0)
                return &idle;
            if (std::strcmp (uri, LV2_UI__resize) == 0)
                return &resize;
            return nullptr;
        }
    };
    return index == 0 ? &descriptor : nullptr;
}

// Writes the bundle's Turtle next to this module (run once, after linking);
// hvk_lv2_turtle looks it up by name.
extern "C" __attribute__ ((visibility ("default"))) int hvk_lv2_write_bundle (const char* folder);

extern "C" int hvk_lv2_write_bundle (const char* folder)
{
    Dl_info info {};
    // Asking for the address of a function in this module gives the path of the module's own file,
    // whose name goes into the bundle. dladdr() returns 0 on failure.
    if (dladdr (reinterpret_cast<void*> (&hvk_lv2_write_bundle), &info) == 0 || info.dli_fname == nullptr)
        return 1;

    const juce::ScopedJuceInitialiser_GUI juce;
    const auto result = hvk::lv2::writeBundle (juce::File (folder), juce::File (info.dli_fname).getFileName());
    if (result.failed())
    {
        // The reason goes to stderr and the result is 1, so a build step that calls this can stop;
        // success gives 0.
        std::fprintf (stderr, "%s\n", result.getErrorMessage().toRawUTF8());
        return 1;
    }
    return 0;
}
