// The LV2 bundle in a plain LV2 host (lilv), as LV2 hosts meet it: the ports
// a host's generic controls show, values set through them and read back from
// the saved state, the enable port's bypass, nothing sent when nothing
// changes, and a session saved by the 1.2.6 release restored.
#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Drives the bundle through lilv's C interface: one shared world finds the plug-in, and an
// instance per test binds its ports to memory that the test reads and writes directly. A value put
// into a port reaches the plug-in at the next run call, so the tests set, run and only then save
// or measure. Saved states are turned back into text and the plug-in's own XML is dug out, which
// checks what it stored apart from what its ports show. The URID map has to outlive the instances
// and stay the same for a state and its reader.
constexpr double rate = 48000.0;
constexpr uint32_t block = 256;

// Ids are positions in uris plus one: the first URI mapped gets 1, the second 2, and 0 stays free
// because LV2 reserves it for no URID. Both callbacks carry the address of this object as their
// handle, so it must stay where it was built; a copy would still work on the original.
struct UridMap
{
    std::vector<std::string> uris;
    LV2_URID_Map map { this, [] (LV2_URID_Map_Handle h, const char* uri) -> LV2_URID
                       {
                           auto& self = *static_cast<UridMap*> (h);
                           // An URI seen before must give its old id again, as host and plug-in
                           // compare ids instead of texts.
                           for (size_t i = 0; i < self.uris.size(); ++i)
                               if (self.uris[i] == uri)
                                   return (LV2_URID) i + 1;
                           self.uris.emplace_back (uri);
                           return (LV2_URID) self.uris.size();
                       } };
    LV2_URID_Unmap unmap { this, [] (LV2_URID_Unmap_Handle h, LV2_URID id) -> const char*
                           {
                               auto& self = *static_cast<UridMap*> (h);
                               // Undoes the plus one of map: id 1 reads uris[0]. Zero and ids not
                               // handed out yet give null.
                               return id > 0 && id <= self.uris.size() ? self.uris[id - 1].c_str() : nullptr;
                           } };
    LV2_URID operator() (const char* uri) { return map.map (map.handle, uri); }
};

// One world that knows only the bundle under test, whatever else the machine holds.
struct World
{
    World()
    {
        world = lilv_world_new();
        // The slash at the end belongs to the URI: lilv resolves the bundle's files relative to
        // it.
        auto* bundle = lilv_new_file_uri (world, nullptr, TARVEX_LV2_BUNDLE "/");
        lilv_world_load_bundle (world, bundle);
        lilv_node_free (bundle);
        auto* uri = lilv_new_uri (world, TARVEX_LV2_URI);
        // The plug-in belongs to the world and is not freed here. It is null when the bundle does
        // not hold the URI, which SetUp turns into a failure.
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
        lilv_node_free (uri);
    }
    ~World() { lilv_world_free (world); }
    // The caller owns the node and frees it with lilv_node_free.
    LilvNode* node (const char* uri) { return lilv_new_uri (world, uri); }

    LilvWorld* world = nullptr;
    const LilvPlugin* plugin = nullptr;
};

World& world()
{
    // Built at the first call and kept until the program ends, so the plug-in pointer stays valid
    // across all tests.
    static World w;
    return w;
}

// An instance with every port connected, driven block by block.
struct Instance
{
    // The plug-in keeps the addresses given to it here, so values, audio and sequence get their
    // final size before the ports are connected and must not be resized afterwards. If
    // instantiation fails, instance stays null and the ports stay unknown; tests check for that
    // before they go on.
    explicit Instance (UridMap& m) : map (m)
    {
        const auto* plugin = world().plugin;
        maxBlock = (int32_t) block;
        // The option points at the member maxBlock, not at a copy, and the entry of zeros ends the
        // array.
        options = { { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), map (LV2_ATOM__Int), &maxBlock },
                    { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr } };
        features = { { LV2_URID__map, &map.map }, { LV2_URID__unmap, &map.unmap }, { LV2_OPTIONS__options, options.data() } };
        // Pointers into features are taken only once it is filled, since growing it would move its
        // elements.
        for (auto& f : features)
            featureList.push_back (&f);
        // LV2 finds the end of the feature list by this null.
        featureList.push_back (nullptr);

        instance = lilv_plugin_instantiate (plugin, rate, featureList.data());
        if (instance == nullptr)
            return;

        const auto n = lilv_plugin_get_num_ports (plugin);
        values.assign (n, 0.0f);
        // Buffers 0 and 1 are the inputs, 2 and 3 the outputs. They are handed out in port order,
        // so this holds as long as the audio inputs come before the outputs in the bundle.
        audio.assign (4, std::vector<float> (block, 0.0f));
        std::vector<float> mins (n), maxs (n), defs (n);
        lilv_plugin_get_port_ranges_float (plugin, mins.data(), maxs.data(), defs.data());
        sequence.assign (1024, 0);
        auto* atom = reinterpret_cast<LV2_Atom_Sequence*> (sequence.data());
        // An atom's size leaves out its own header, so a size of just the sequence body means a
        // sequence without events. Nothing is added later, so the plug-in gets no events in any
        // block.
        atom->atom.size = sizeof (LV2_Atom_Sequence_Body);
        atom->atom.type = map (LV2_ATOM__Sequence);

        for (uint32_t i = 0; i < n; ++i)
        {
            const auto* port = lilv_plugin_get_port_by_index (plugin, i);
            // The symbol belongs to the port and is not freed, unlike the name that portName gets.
            const std::string symbol = lilv_node_as_string (lilv_port_get_symbol (plugin, port));
            symbols[symbol] = i;
            // lilv reports NaN for a port without a default; such a port starts at 0.
            values[i] = std::isnan (defs[i]) ? 0.0f : defs[i];
            if (symbol.rfind ("audio_in_", 0) == 0 || symbol.rfind ("audio_out_", 0) == 0)
                lilv_instance_connect_port (instance, i, audio[audioIndex++].data());
            else if (symbol == "events")
                lilv_instance_connect_port (instance, i, sequence.data());
            else
                lilv_instance_connect_port (instance, i, &values[i]);
        }
        lilv_instance_activate (instance);
    }

    ~Instance()
    {
        if (instance != nullptr)
        {
            // Undoes the activation of the constructor before the instance goes.
            lilv_instance_deactivate (instance);
            lilv_instance_free (instance);
        }
    }

    // An unknown symbol throws and fails the test. The reference is the connected memory itself:
    // an assignment is seen at the next run, and reading an output port gives what the last run
    // wrote.
    float& port (const std::string& symbol) { return values.at (symbols.at (symbol)); }

    // Runs blocks of an impulse every 4096 samples; returns the output's peak.
    float run (int blocks)
    {
        float peak = 0.0f;
        // blockCount carries on from call to call, so the spacing of the impulses does not depend
        // on how a test splits its runs: after run (2), another run (2) plays blocks 2 and 3
        // without an impulse, and the next one comes in block 16.
        for (int b = 0; b < blocks; ++b, ++blockCount)
        {
            for (int ch = 0; ch < 2; ++ch)
                std::fill (audio[(size_t) ch].begin(), audio[(size_t) ch].end(), 0.0f);
            if (blockCount % 16 == 0)
                audio[0][0] = audio[1][0] = 0.5f;
            lilv_instance_run (instance, block);
            for (int ch = 2; ch < 4; ++ch)
                for (float s : audio[(size_t) ch])
                    peak = std::max (peak, std::abs (s));
        }
        return peak;
    }

    // The state as a host saves it (values of the ports and the plug-in's own).
    LilvState* save()
    {
        // The null arguments are the directories for files a state may refer to; none are used.
        // lilv asks the callback for the value of each control input by symbol, and the pointer it
        // gets leads straight into values. The caller owns the result.
        return lilv_state_new_from_instance (
            world().plugin, instance, &map.map, nullptr, nullptr, nullptr, nullptr,
            [] (const char* symbol, void* self, uint32_t* size, uint32_t* type) -> const void*
            {
                auto& me = *static_cast<Instance*> (self);
                *size = sizeof (float);
                *type = me.map (LV2_ATOM__Float);
                return &me.port (symbol);
            },
            this, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, featureList.data());
    }

    void restore (const LilvState* state)
    {
        // The plug-in takes back its own state, while port values go through the callback into
        // values and reach it at the next run. A state without port values leaves the ports as
        // they were.
        lilv_state_restore (
            state, instance,
            [] (const char* symbol, void* self, const void* value, uint32_t size, uint32_t)
            {
                // Only values of a float's size fit a port; others are passed over.
                if (size == sizeof (float))
                    static_cast<Instance*> (self)->port (symbol) = *static_cast<const float*> (value);
            },
            this, 0, featureList.data());
    }

    UridMap& map;
    LilvInstance* instance = nullptr;
    int32_t maxBlock = 0;
    std::vector<LV2_Options_Option> options;
    std::vector<LV2_Feature> features;
    std::vector<const LV2_Feature*> featureList;
    std::vector<float> values;
    std::vector<std::vector<float>> audio;
    std::vector<uint8_t> sequence;
    std::map<std::string, uint32_t> symbols;
    size_t audioIndex = 0;
    int blockCount = 0;
};

// A value of the plug-in's own state inside a host's state: the attribute of
// that name in the processor's XML, found at any depth.
std::string savedValue (UridMap& map, const LilvState* state, const char* attribute)
{
    // lilv writes the state as Turtle text, which needs a URI for its subject; the one here has no
    // further use. The text is copied into a string, then released with lilv_free.
    char* ttl = lilv_state_to_string (world().world, &map.map, &map.unmap, state, "urn:test:state", nullptr);
    const juce::String text (juce::CharPointer_UTF8 (ttl), juce::CharPointer_UTF8 (ttl + std::strlen (ttl)));
    lilv_free (ttl);

    const auto key = juce::String ("<" TARVEX_LV2_URI ":StateString>");
    const int at = text.indexOf (key);
    if (at < 0)
        return "(no plug-in state)";
    // The value is the first quoted text after the key. Base64 contains no quotes, so the next one
    // ends it.
    const int open = text.indexOfChar (at + key.length(), '"');
    const int close = text.indexOfChar (open + 1, '"');
    juce::MemoryBlock data;
    if (open < 0 || close < 0 || ! data.fromBase64Encoding (text.substring (open + 1, close)))
        return "(unreadable plug-in state)";

    // The decoded data is tried as XML text first, then as a binary ValueTree that is converted,
    // so that both forms can be searched the same way.
    auto xml = juce::parseXML (data.toString());
    if (xml == nullptr)
        if (auto tree = juce::ValueTree::readFromData (data.getData(), data.getSize()); tree.isValid())
            xml = tree.createXml();
    if (xml == nullptr)
        return "(no XML)";

    // A std::function, because the lambda has to call itself. An element is tested before its
    // children, so the first match in document order wins.
    std::function<const juce::XmlElement*(const juce::XmlElement&)> find = [&] (const juce::XmlElement& e) -> const juce::XmlElement*
    {
        if (e.hasAttribute (attribute))
            return &e;
        for (auto* child : e.getChildIterator())
            if (auto* hit = find (*child))
                return hit;
        return nullptr;
    };
    const auto* element = find (*xml);
    return element == nullptr ? "(missing)" : element->getStringAttribute (attribute).toStdString();
}

double savedNumber (UridMap& map, const LilvState* state, const char* attribute)
{
    // A text that is no number reads as 0, and so do the messages in parentheses from savedValue.
    return juce::String (savedValue (map, state, attribute)).getDoubleValue();
}

struct StateDeleter
{
    void operator() (LilvState* s) const { lilv_state_free (s); }
};
using StatePtr = std::unique_ptr<LilvState, StateDeleter>;

std::string portName (uint32_t index)
{
    const auto* port = lilv_plugin_get_port_by_index (world().plugin, index);
    auto* name = lilv_port_get_name (world().plugin, port);
    // The text is copied out before its node is freed; a port without a name gives an empty
    // string.
    std::string result = name != nullptr ? lilv_node_as_string (name) : "";
    lilv_node_free (name);
    return result;
}

bool portIs (uint32_t index, const char* propertyUri)
{
    auto* node = world().node (propertyUri);
    const bool is = lilv_port_has_property (world().plugin, lilv_plugin_get_port_by_index (world().plugin, index), node);
    lilv_node_free (node);
    return is;
}

// Samples after the first block that are not silent: a reverb tail, or none
// when bypassed (the impulse passes at the start of the first block).
int tailSamples (Instance& instance, int blocks)
{
    int count = 0;
    // Runs the instance directly instead of through Instance::run, which would add further
    // impulses and start new tails. There is one impulse, at the first sample, and blockCount does
    // not move.
    for (int b = 0; b < blocks; ++b)
    {
        for (int ch = 0; ch < 2; ++ch)
            std::fill (instance.audio[(size_t) ch].begin(), instance.audio[(size_t) ch].end(), 0.0f);
        if (b == 0)
            instance.audio[0][0] = instance.audio[1][0] = 0.5f;
        lilv_instance_run (instance.instance, block);
        // Read after the run, as the plug-in writes this port while processing.
        const int latency = (int) instance.port ("latency");
        for (int ch = 2; ch < 4; ++ch)
            for (int i = 0; i < (int) block; ++i)
                if (std::abs (instance.audio[(size_t) ch][(size_t) i]) > 1.0e-5f && b * (int) block + i > latency)
                    ++count;
    }
    return count;
}

class Lv2Host : public ::testing::Test
{
protected:
    // A fatal failure here keeps the test body from running, so the tests may use the plug-in
    // without checking it again.
    void SetUp() override { ASSERT_NE (world().plugin, nullptr) << "no " TARVEX_LV2_URI " in " TARVEX_LV2_BUNDLE; }
    UridMap map;
};
} // namespace

// A host's generic controls show every parameter, in the order VST3 hosts
// show them, with its range, unit, and its switch or choices.
TEST_F (Lv2Host, PortsShowTheParametersInTheHostOrder)
{
    const auto* plugin = world().plugin;
    auto* inputClass = world().node (LV2_CORE__InputPort);
    auto* controlClass = world().node (LV2_CORE__ControlPort);
    auto* outputClass = world().node (LV2_CORE__OutputPort);
    auto* atomClass = world().node (LV2_ATOM__AtomPort);
    auto* designation = world().node (LV2_CORE__designation);

    std::vector<std::string> names;
    int atomOutputs = 0;
    for (uint32_t i = 0; i < lilv_plugin_get_num_ports (plugin); ++i)
    {
        const auto* port = lilv_plugin_get_port_by_index (plugin, i);
        auto* designations = lilv_port_get_value (plugin, port, designation);
        // A port with a designation has a role the host knows and fills itself, so it is no
        // parameter for the generic controls.
        const bool designated = lilv_nodes_size (designations) != 0;
        lilv_nodes_free (designations);
        if (lilv_port_is_a (plugin, port, inputClass) && lilv_port_is_a (plugin, port, controlClass) && ! designated)
            names.push_back (portName (i));
        atomOutputs += lilv_port_is_a (plugin, port, outputClass) && lilv_port_is_a (plugin, port, atomClass);
    }
    // Freed before the assertions, because a failing ASSERT leaves the test at once.
    for (auto* n : { inputClass, controlClass, outputClass, atomClass, designation })
        lilv_node_free (n);

    // No message output at all: nothing the plug-in could send every block.
    EXPECT_EQ (atomOutputs, 0);
    // Has to stop the test on failure: the lookups below reach up to names[31].
    ASSERT_EQ (names.size(), 32u);
    const std::map<size_t, std::string> expected { { 0, "Bypass" }, { 1, "Time Base" }, { 2, "Reverb Time" }, { 5, "Dry Level" }, { 9, "Refl Type" }, { 10, "Room Size" }, { 20, "Chorus On" }, { 26, "Inp Dyn Thresh" }, { 31, "Dyn Lookahead" } };
    for (const auto& [index, name] : expected)
        EXPECT_EQ (names[index], name) << "parameter " << index;

    // Needed here for its table from symbols to port indices; no audio is run.
    Instance instance (map);
    ASSERT_NE (instance.instance, nullptr);
    const auto index = [&] (const char* symbol)
    {
        return instance.symbols.at (symbol);
    };
    EXPECT_TRUE (portIs (index ("bypass"), LV2_CORE__toggled));
    EXPECT_TRUE (portIs (index ("chorus_on"), LV2_CORE__toggled));
    EXPECT_TRUE (portIs (index ("refl_type"), LV2_CORE__enumeration));
    EXPECT_FALSE (portIs (index ("dry_level"), LV2_CORE__toggled));

    // Ranges and defaults in the parameter's own units.
    std::vector<float> mins (instance.values.size()), maxs (mins.size()), defs (mins.size());
    lilv_plugin_get_port_ranges_float (plugin, mins.data(), maxs.data(), defs.data());
    EXPECT_FLOAT_EQ (mins[index ("dry_level")], -80.0f);
    EXPECT_FLOAT_EQ (maxs[index ("dry_level")], 20.0f);
    EXPECT_FLOAT_EQ (defs[index ("dry_level")], 0.0f);
    EXPECT_FLOAT_EQ (defs[index ("room_size")], 10.0f);

    // The choices' texts.
    auto* scalePoints = lilv_port_get_scale_points (plugin, lilv_plugin_get_port_by_index (plugin, index ("refl_type")));
    std::vector<std::string> labels;
    LILV_FOREACH (scale_points, it, scalePoints)
    labels.emplace_back (lilv_node_as_string (lilv_scale_point_get_label (lilv_scale_points_get (scalePoints, it))));
    lilv_scale_points_free (scalePoints);
    EXPECT_EQ (labels.size(), 3u);
    // The label is searched for anywhere, as lilv's scale points come in no set order.
    EXPECT_NE (std::find (labels.begin(), labels.end(), "normal"), labels.end());
}

// A host hears nothing from the plug-in when nothing changes: its only
// output besides audio, the latency, holds still block after block.
TEST_F (Lv2Host, NothingChangesWhileNothingIsSet)
{
    Instance instance (map);
    ASSERT_NE (instance.instance, nullptr);
    const auto before = instance.values;
    instance.run (1);
    const float latency = instance.port ("latency");
    auto after = instance.values;
    // Puts the old latency back into the copy, so that one comparison of the whole vector covers
    // the other ports, inputs included.
    after[instance.symbols.at ("latency")] = before[instance.symbols.at ("latency")];
    EXPECT_EQ (after, before) << "the plug-in wrote a port other than the latency";

    // 3000 blocks of 256 samples are 16 seconds at 48 kHz, with an impulse in every sixteenth
    // block, so the latency is watched while audio passes.
    for (int b = 0; b < 3000; ++b)
    {
        instance.run (1);
        ASSERT_EQ (instance.port ("latency"), latency) << "block " << b;
    }
}

// Each kind of parameter set through its port (a level in dB, a switch, a
// choice, a time whose port is normalised) is what the plug-in saves, and a
// host restoring that state shows the same values again.
TEST_F (Lv2Host, ValuesSetThroughPortsAreSavedAndRestored)
{
    // Declared outside the block so that it outlives the first instance, which is gone before the
    // second one is made.
    StatePtr state;
    {
        Instance instance (map);
        ASSERT_NE (instance.instance, nullptr);
        // The plug-in first runs with the defaults, so the values below reach it as changes.
        instance.run (2);
        instance.port ("dry_level") = -6.0f;
        instance.port ("chorus_on") = 1.0f;
        instance.port ("refl_type") = 0.0f;
        instance.port ("pre_delay") = 0.5f;
        // Without this run the plug-in would not have seen the new port values when its state is
        // saved.
        instance.run (2);
        state.reset (instance.save());
        ASSERT_NE (state, nullptr);
    }

    EXPECT_NEAR (savedNumber (map, state.get(), "leveldry"), -6.0, 1.0e-4);
    EXPECT_EQ (savedNumber (map, state.get(), "chorusenabled"), 1.0);
    EXPECT_EQ (savedNumber (map, state.get(), "reflectionsconfig"), 0.0);
    const double preDelay = savedNumber (map, state.get(), "predelayms");
    // The port is normalised, so 0.5 is not a time in itself. It is enough here that the time
    // moved well away from its default; the restored one is compared with the exact value below.
    EXPECT_GT (preDelay, 10.0); // 2.92 ms by default

    Instance restored (map);
    ASSERT_NE (restored.instance, nullptr);
    restored.run (2);
    restored.restore (state.get());
    restored.run (4);
    EXPECT_FLOAT_EQ (restored.port ("dry_level"), -6.0f);
    EXPECT_FLOAT_EQ (restored.port ("chorus_on"), 1.0f);
    EXPECT_FLOAT_EQ (restored.port ("refl_type"), 0.0f);

    // Saving again shows that the plug-in itself took the values, since the ports alone would show
    // them as soon as the host wrote them.
    const StatePtr again (restored.save());
    EXPECT_NEAR (savedNumber (map, again.get(), "leveldry"), -6.0, 1.0e-4);
    EXPECT_EQ (savedNumber (map, again.get(), "chorusenabled"), 1.0);
    EXPECT_EQ (savedNumber (map, again.get(), "reflectionsconfig"), 0.0);
    EXPECT_NEAR (savedNumber (map, again.get(), "predelayms"), preDelay, 1.0e-3 * preDelay);
    EXPECT_FLOAT_EQ (restored.port ("pre_delay"), 0.5f);
}

// The host's bypass is the enable port; the "Bypass" control works too, and
// neither is overridden by the other.
TEST_F (Lv2Host, EnablePortAndBypassControlBothBypass)
{
    Instance instance (map);
    ASSERT_NE (instance.instance, nullptr);
    // Half a second: 0.5 * 48000 / 256 is 93.75, cut to 93 blocks.
    const int blocks = (int) (0.5 * rate / block);

    instance.run (8);
    const int reverberant = tailSamples (instance, blocks);
    EXPECT_GT (reverberant, 1000);

    instance.port ("enabled") = 0.0f;
    // 64 blocks are 16384 samples, about 341 ms.
    instance.run (64); // past the crossfade
    EXPECT_EQ (tailSamples (instance, blocks), 0) << "the enable port did not bypass";

    instance.port ("enabled") = 1.0f;
    instance.run (64);
    EXPECT_GT (tailSamples (instance, blocks), 1000) << "the enable port did not bring the reverb back";

    // The enable port is back at 1 here, so the bypass can come only from this control.
    instance.port ("bypass") = 1.0f;
    instance.run (64);
    EXPECT_EQ (tailSamples (instance, blocks), 0) << "the \"Bypass\" control did not bypass";

    instance.port ("bypass") = 0.0f;
    instance.run (64);
    EXPECT_GT (tailSamples (instance, blocks), 1000);
}

// A session saved by the 1.2.6 release (its plug-in state only; that release
// had no control ports) restores its values, and the host's controls, still
// at their defaults, do not override them.
TEST_F (Lv2Host, SessionOfTheFirstReleaseRestores)
{
    // With a null subject lilv takes the file's own URI as the state to read.
    auto* state = lilv_state_new_from_file (world().world, &map.map, nullptr, TARVEX_LV2_OLD_SESSION);
    ASSERT_NE (state, nullptr);
    const StatePtr old (state);
    const double dry = savedNumber (map, old.get(), "leveldry");
    const double preDelay = savedNumber (map, old.get(), "predelayms");
    // 0 dB is the default of the dry level, so a session with that value could not tell a restored
    // level from an untouched one.
    ASSERT_NE (dry, 0.0);

    Instance instance (map);
    ASSERT_NE (instance.instance, nullptr);
    instance.run (2);
    instance.restore (old.get());
    // These blocks run with the control ports still at their defaults, which gives them the chance
    // to overwrite the restored values before the state is saved.
    instance.run (8);
    const StatePtr saved (instance.save());
    EXPECT_NEAR (savedNumber (map, saved.get(), "leveldry"), dry, 1.0e-4);
    EXPECT_NEAR (savedNumber (map, saved.get(), "predelayms"), preDelay, 1.0e-3 * preDelay);
    EXPECT_EQ (savedValue (map, saved.get(), "reflectionsconfig"), savedValue (map, old.get(), "reflectionsconfig"));
}
