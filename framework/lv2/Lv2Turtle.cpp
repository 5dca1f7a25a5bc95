// The bundle's Turtle, written from the processor's parameter list.

#include "framework/lv2/Lv2Plugin.h"

#include "framework/core/HostParam.h"
#include "framework/core/ProductInfo.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace hvk::lv2
{
namespace
{
// Returns null for a parameter that is not a HostParam. Callers read null as "there is no range to
// convert with" and treat the port as a plain 0 to 1 value. The pointer is borrowed, never owned.
const ParameterRange* rangeOf (const juce::AudioProcessorParameter& parameter)
{
    if (auto* p = dynamic_cast<const HostParam*> (&parameter))
        return &p->getRange();
    return nullptr;
}

// Keeps ASCII letters and digits in lower case and turns each run of other characters between them
// into one underscore: "Low Cut (Hz)" becomes "low_cut_hz". Two names can give the same symbol, so
// describePorts has to make the results unique.
juce::String symbolFor (const juce::String& name)
{
    juce::String symbol;
    bool gap = false;

    for (auto c : name.toLowerCase())
    {
        // The limit of 128 matters because isLetterOrDigit also accepts letters outside ASCII,
        // which an LV2 symbol may not hold. Such a letter counts as a gap.
        if (juce::CharacterFunctions::isLetterOrDigit (c) && c < 128)
        {
            // The underscore is written only once another usable character turns up, so a name
            // never gains one at its start or end.
            if (gap && symbol.isNotEmpty())
                symbol << '_';
            symbol << juce::String::charToString (c);
            gap = false;
        }
        else
        {
            gap = true;
        }
    }

    // An LV2 symbol may not be empty or start with a digit: "2nd Tap" gives "p_2nd_tap", and a
    // name with no usable character gives "p_".
    if (symbol.isEmpty() || juce::CharacterFunctions::isDigit (symbol[0]))
        symbol = "p_" + symbol;
    return symbol;
}

// Backslashes are escaped first. In any other order, the ones added for quotes and line breaks
// would be doubled in turn.
juce::String quoted (const juce::String& text)
{
    return "\"" + text.replace ("\\", "\\\\").replace ("\"", "\\\"").replace ("\n", "\\n") + "\"";
}

juce::String number (float value)
{
    // Turtle decimals: never an exponent, always a point.
    auto text = juce::String (value, 6);
    if (! text.containsChar ('.'))
        text << ".0";
    return text;
}

// Units the LV2 vocabulary names; others get a unit of their own.
juce::String unitFor (const juce::String& unit)
{
    // The match is exact and case-sensitive, so "hz" or "dB " would miss the table and get a unit
    // node of its own.
    static const std::pair<const char*, const char*> known[] = {
        { "dB", "units:db" },
        { "ms", "units:ms" },
        { "s", "units:s" },
        { "Hz", "units:hz" },
        { "kHz", "units:khz" },
        { "%", "units:pc" },
        { "m", "units:m" },
        { "cm", "units:cm" },
    };

    for (const auto& [text, uri] : known)
        if (unit == text)
            return uri;

    // The render string is a printf format, so a percent sign in the unit is doubled there but not
    // in the label or symbol. For "%/s" the format becomes "%f %%/s".
    return "[\n\t\t\ta units:Unit ;\n\t\t\trdfs:label " + quoted (unit) + " ;\n\t\t\tunits:symbol " + quoted (unit)
           + " ;\n\t\t\tunits:render " + quoted ("%f " + unit.replace ("%", "%%")) + "\n\t\t]";
}

// Writes UTF-8 without a byte order mark and with plain line feeds on every platform, so the same
// text gives the same bytes.
juce::Result writeFile (const juce::File& file, const juce::String& text)
{
    if (! file.replaceWithText (text, false, false, "\n"))
        return juce::Result::fail ("cannot write " + file.getFullPathName());
    return juce::Result::ok();
}

// Every file of the bundle starts with this whole block. Turtle allows prefixes that go unused, so
// no file needs its own selection.
const char* prefixes = "@prefix atom:  <http://lv2plug.in/ns/ext/atom#> .\n"
                       "@prefix bufs:  <http://lv2plug.in/ns/ext/buf-size#> .\n"
                       "@prefix doap:  <http://usefulinc.com/ns/doap#> .\n"
                       "@prefix foaf:  <http://xmlns.com/foaf/0.1/> .\n"
                       "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
                       "@prefix opts:  <http://lv2plug.in/ns/ext/options#> .\n"
                       "@prefix pg:    <http://lv2plug.in/ns/ext/port-groups#> .\n"
                       "@prefix pprops: <http://lv2plug.in/ns/ext/port-props#> .\n"
                       "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
                       "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
                       "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
                       "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
                       "@prefix time:  <http://lv2plug.in/ns/ext/time#> .\n"
                       "@prefix ui:    <http://lv2plug.in/ns/extensions/ui#> .\n"
                       "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
                       "@prefix urid:  <http://lv2plug.in/ns/ext/urid#> .\n"
                       "@prefix xsd:   <http://www.w3.org/2001/XMLSchema#> .\n\n";
} // namespace

// Used twice in the bundle, once to declare the property in dsp.ttl and once as the key in the
// Init preset. State stored under this key is no longer found if the URI or the suffix changes.
juce::String stateKey()
{
    return juce::String (description().uri) + ":StateString";
}

// writeBundle never writes this key; the preset it generates carries stateKey() alone.
juce::String programKey()
{
    return juce::String (description().uri) + ":Program";
}

float toNormalised (const juce::AudioProcessorParameter& parameter, bool normalisedPort, float portValue)
{
    // Infinity or NaN from the host leaves the parameter where it is. std::clamp would let a NaN
    // through.
    if (! std::isfinite (portValue))
        return parameter.getValue();

    const auto* range = rangeOf (parameter);
    if (normalisedPort || range == nullptr)
        return std::clamp (portValue, 0.0f, 1.0f);

    // The value is limited in the range's own units before the conversion, so the conversion never
    // sees one from outside. The outer clamp then catches any rounding past 0 or 1.
    return std::clamp (range->convertTo0to1 (range->limitValue (portValue)), 0.0f, 1.0f);
}

// The way back from toNormalised. Both must be given the same normalisedPort flag for a parameter,
// or the number is read on the wrong scale. The input is not clamped here, so it should already
// lie in 0 to 1.
float toPortValue (const juce::AudioProcessorParameter& parameter, bool normalisedPort, float normalised)
{
    const auto* range = rangeOf (parameter);
    if (normalisedPort || range == nullptr)
        return normalised;
    return range->convertFrom0to1 (normalised);
}

// Gives one entry per parameter in the processor's order, reserved slots included. Entry i becomes
// port firstParameter + i, so parameter 3 sits at index 11; leaving out an entry would shift every
// later port.
std::vector<PortInfo> describePorts (juce::AudioProcessor& processor)
{
    const auto& switched = description().normalisedParameters;
    std::vector<PortInfo> ports;
    std::set<juce::String> symbols;
    const auto& parameters = processor.getParameters();

    for (int i = 0; i < parameters.size(); ++i)
    {
        auto& parameter = *parameters[i];
        PortInfo port;
        port.name = parameter.getName (1024);
        port.symbol = symbolFor (port.name);
        // A symbol already taken gets the parameter's index added until it is unique: a second
        // "Mix" at index 5 becomes "mix_5". Renaming or reordering parameters can therefore change
        // the symbols that sessions refer to.
        while (! symbols.insert (port.symbol).second)
            port.symbol << "_" << i;

        auto* host = dynamic_cast<HostParam*> (&parameter);
        port.hidden = host == nullptr || host->owner.load() == nullptr;
        // A parameter that is not a HostParam has no range, so its port is always normalised. The
        // block below relies on this when it uses host without a null check.
        port.normalised = host == nullptr || std::find (switched.begin(), switched.end(), i) != switched.end();
        // Stands as it is for a normalised port, whose limits stay at PortInfo's 0 and 1. Other
        // ports have it replaced below.
        port.defaultValue = toPortValue (parameter, port.normalised, parameter.getDefaultValue());

        if (! port.normalised)
        {
            const auto& range = host->getRange();
            // A range may run downwards. One from 100 to 0 gives a port from 0 to 100, since LV2
            // expects the minimum below the maximum and std::clamp needs its bounds in order.
            port.minimum = std::min (range.minimum, range.maximum);
            port.maximum = std::max (range.minimum, range.maximum);
            // The range's own default, not its round trip through 0..1.
            port.defaultValue = std::clamp (host->defaultValue.load(), port.minimum, port.maximum);
            port.toggled = parameter.isBoolean();
            // Toggled wins over enumeration, so a parameter that is both is described only as a
            // switch.
            port.enumeration = ! port.toggled && range.isChoice();
            port.integer = port.enumeration || (range.getNumSteps() > 1 && ! port.toggled);
            // Turtle can state just one fixed unit per port, so a unit that changes with the value
            // is left out.
            if (! port.toggled && ! port.enumeration && ! range.hasValueDependentUnit())
                port.unit = range.unit;

            if (port.enumeration)
            {
                const int steps = range.getNumSteps();
                for (int k = 0; k < steps; ++k)
                {
                    // Spreads the choices evenly over 0 to 1: four steps give 0, 1/3, 2/3 and 1.
                    // With a single step the max keeps the divisor at 1, and the result is 0.
                    const float normalised = (float) k / (float) std::max (1, steps - 1);
                    port.scalePoints.emplace_back (range.convertFrom0to1 (normalised), parameter.getText (normalised, 0));
                }
            }
            else if (port.toggled)
            {
                port.scalePoints.emplace_back (0.0f, parameter.getText (0.0f, 0));
                port.scalePoints.emplace_back (1.0f, parameter.getText (1.0f, 0));
            }
            else
            {
                // A continuous or stepped port names only its special values; the rest show as
                // plain numbers.
                for (const auto& special : range.specialValues)
                    port.scalePoints.emplace_back (special.value, special.name);
            }
        }

        ports.push_back (std::move (port));
    }

    return ports;
}

// Builds all the texts in memory from a processor of its own, then writes them. The first failure
// is returned at once, and files written before it stay in the folder.
juce::Result writeBundle (const juce::File& folder, const juce::String& binaryName)
{
    const auto& d = description();
    const juce::String uri (d.uri);
    const auto uiUri = uri + ":UI";
    const auto presetUri = uri + ":preset1";

    auto processor = std::unique_ptr<juce::AudioProcessor> (::createPluginFilter());
    processor->enableAllBuses();
    const auto ports = describePorts (*processor);
    const auto versionParts = juce::StringArray::fromTokens (d.version, ".", {});
    const bool hasEditor = processor->hasEditor();

    if (! folder.createDirectory())
        return juce::Result::fail ("cannot create " + folder.getFullPathName());

    // manifest.ttl: what a host needs to list the plug-in without opening it.
    juce::String manifest (prefixes);
    // binaryName serves as a URI relative to the bundle folder and is not escaped, so it must be
    // valid in a URI as it stands.
    manifest << "<" << uri << ">\n\ta lv2:Plugin ;\n\tlv2:binary <" << binaryName << "> ;\n\trdfs:seeAlso <dsp.ttl> .\n\n";
    if (hasEditor)
        manifest << "<" << uiUri << ">\n\ta ui:X11UI ;\n\tui:binary <" << binaryName << "> ;\n\trdfs:seeAlso <ui.ttl> .\n\n";
    manifest << "<" << presetUri << ">\n\ta pset:Preset ;\n\tlv2:appliesTo <" << uri << "> ;\n\trdfs:label "
             << quoted (product::initPresetName) << " ;\n\trdfs:seeAlso <presets.ttl> .\n";

    // dsp.ttl: the plug-in and its ports.
    juce::String dsp (prefixes);
    dsp << "<" << stateKey() << ">\n\ta rdf:Property ;\n\trdfs:label \"plug-in state\" ;\n"
        << "\trdfs:comment \"The plug-in's whole state, base64-encoded.\" ;\n\trdfs:range xsd:string .\n\n";
    dsp << "<" << uri << ":main_in>\n\ta pg:InputGroup , pg:StereoGroup ;\n\tlv2:symbol \"main_in\" ;\n"
        << "\trdfs:label \"Input\" .\n\n";
    dsp << "<" << uri << ":main_out>\n\ta pg:OutputGroup , pg:StereoGroup ;\n\tlv2:symbol \"main_out\" ;\n"
        << "\trdfs:label \"Output\" .\n\n";
    dsp << "<" << uri << ">\n\ta lv2:Plugin";
    // Leaves the class out when it is the general one, which the line above has already written.
    if (juce::String (d.pluginClass) != "lv2:Plugin")
        dsp << " , " << d.pluginClass;
    dsp << " , doap:Project ;\n\tdoap:name " << quoted (processor->getName()) << " ;\n";
    dsp << "\tdoap:maintainer [\n\t\ta foaf:Person ;\n\t\tfoaf:name " << quoted (d.maintainer) << " ;\n\t\tfoaf:homepage <"
        << d.homepage << ">\n\t] ;\n";
    dsp << "\tdoap:release [\n\t\ta doap:Version ;\n\t\tdoap:revision " << quoted (d.version) << "\n\t] ;\n";
    // LV2 carries only the minor and micro numbers, so "1.4.2" gives 4 and 2, and the major shows
    // in doap:revision alone. A part absent from the string reads as empty and becomes 0.
    dsp << "\tlv2:minorVersion " << versionParts[1].getIntValue() << " ;\n\tlv2:microVersion " << versionParts[2].getIntValue()
        << " ;\n";
    dsp << "\tlv2:requiredFeature urid:map ;\n\tlv2:optionalFeature opts:options , bufs:boundedBlockLength ;\n";
    dsp << "\tlv2:extensionData state:interface ;\n";
    if (hasEditor)
        dsp << "\tui:ui <" << uiUri << "> ;\n";

    // Stereo in and out, as port groups: hosts see one stereo bus each way.
    const auto inGroup = uri + ":main_in", outGroup = uri + ":main_out";
    dsp << "\tpg:mainInput <" << inGroup << "> ;\n\tpg:mainOutput <" << outGroup << "> ;\n";

    // Returns only the inside of a port node; the caller adds the brackets and separators.
    // Channels count from 1, with 1 as left and any other as right.
    auto audioPort = [&] (bool input, int index, int channel)
    {
        juce::String s;
        s << "\t\ta lv2:" << (input ? "InputPort" : "OutputPort") << " , lv2:AudioPort ;\n\t\tlv2:index " << index
          << " ;\n\t\tlv2:symbol \"" << (input ? "audio_in_" : "audio_out_") << channel << "\" ;\n\t\tlv2:name \""
          << (input ? "Audio In " : "Audio Out ") << channel << "\" ;\n\t\tpg:group <" << (input ? inGroup : outGroup)
          << "> ;\n\t\tlv2:designation " << (channel == 1 ? "pg:left" : "pg:right") << "\n";
        return s;
    };

    // The indices come from the Port enum and must run from 0 without a gap, so a new fixed port
    // needs both an enum entry and a node here.
    dsp << "\tlv2:port [\n"
        << audioPort (true, audioIn1, 1) << "\t] , [\n"
        << audioPort (true, audioIn2, 2) << "\t] , [\n"
        << audioPort (false, audioOut1, 1) << "\t] , [\n"
        << audioPort (false, audioOut2, 2) << "\t] , [\n";
    dsp << "\t\ta lv2:InputPort , atom:AtomPort ;\n\t\tatom:bufferType atom:Sequence ;\n\t\tatom:supports time:Position ;\n"
        << "\t\tlv2:index " << (int) events << " ;\n\t\tlv2:symbol \"events\" ;\n\t\tlv2:name \"Events\" ;\n"
        << "\t\tlv2:portProperty lv2:connectionOptional\n\t] , [\n";
    dsp << "\t\ta lv2:OutputPort , lv2:ControlPort ;\n\t\tlv2:index " << (int) latency
        << " ;\n\t\tlv2:symbol \"latency\" ;\n\t\tlv2:name \"Latency\" ;\n\t\tlv2:designation lv2:latency ;\n"
        << "\t\tlv2:portProperty lv2:reportsLatency , lv2:integer , lv2:connectionOptional , pprops:notOnGUI ;\n"
        << "\t\tunits:unit units:frame\n\t] , [\n";
    // The default of 1 means the plug-in processes unless the host says otherwise. The sense is
    // the reverse of a bypass switch: 0 is bypassed.
    dsp << "\t\ta lv2:InputPort , lv2:ControlPort ;\n\t\tlv2:index " << (int) enabled
        << " ;\n\t\tlv2:symbol \"enabled\" ;\n\t\tlv2:name \"Enabled\" ;\n\t\tlv2:designation lv2:enabled ;\n"
        << "\t\tlv2:default 1 ;\n\t\tlv2:minimum 0 ;\n\t\tlv2:maximum 1 ;\n"
        << "\t\tlv2:portProperty lv2:toggled , lv2:connectionOptional , pprops:notOnGUI\n\t] , [\n";
    dsp << "\t\ta lv2:InputPort , lv2:ControlPort ;\n\t\tlv2:index " << (int) freeWheeling
        << " ;\n\t\tlv2:symbol \"free_wheeling\" ;\n\t\tlv2:name \"Free Wheeling\" ;\n\t\tlv2:designation lv2:freeWheeling ;\n"
        << "\t\tlv2:default 0 ;\n\t\tlv2:minimum 0 ;\n\t\tlv2:maximum 1 ;\n"
        << "\t\tlv2:portProperty lv2:toggled , lv2:connectionOptional , pprops:notOnGUI\n\t]";

    for (size_t i = 0; i < ports.size(); ++i)
    {
        const auto& p = ports[i];
        // Each node brings its own leading comma, because the last fixed port closes without one.
        // The list stays well formed even with no parameters.
        dsp << " , [\n\t\ta lv2:InputPort , lv2:ControlPort ;\n\t\tlv2:index " << (int) (firstParameter + i)
            << " ;\n\t\tlv2:symbol " << quoted (p.symbol) << " ;\n\t\tlv2:name " << quoted (p.name) << " ;\n\t\tlv2:default "
            << number (p.defaultValue) << " ;\n\t\tlv2:minimum " << number (p.minimum) << " ;\n\t\tlv2:maximum "
            << number (p.maximum);

        juce::StringArray properties;
        if (p.toggled)
            properties.add ("lv2:toggled");
        if (p.integer)
            properties.add ("lv2:integer");
        if (p.enumeration)
            properties.add ("lv2:enumeration");
        if (p.hidden)
            properties.add ("pprops:notOnGUI");
        // A predicate without a value is a Turtle syntax error, so the whole line is dropped when
        // no property applies.
        if (! properties.isEmpty())
            dsp << " ;\n\t\tlv2:portProperty " << properties.joinIntoString (" , ");
        if (p.unit.isNotEmpty())
            dsp << " ;\n\t\tunits:unit " << unitFor (p.unit);
        for (const auto& [value, label] : p.scalePoints)
            dsp << " ;\n\t\tlv2:scalePoint [\n\t\t\trdfs:label " << quoted (label) << " ;\n\t\t\trdf:value " << number (value)
                << "\n\t\t]";
        dsp << "\n\t]";
    }
    dsp << " .\n";

    // ui.ttl: the editor, in a window of the host's.
    juce::String uiText (prefixes);
    // Instance access hands the UI a pointer to the running plug-in, so it is a required feature
    // and both must live in one process.
    uiText << "<" << uiUri << ">\n\ta ui:X11UI ;\n\tlv2:requiredFeature ui:idleInterface , ui:parent , "
           << "<http://lv2plug.in/ns/ext/instance-access> ;\n\tlv2:optionalFeature ui:resize , ui:touch ;\n"
           << "\tlv2:extensionData ui:idleInterface .\n";

    // presets.ttl: Init, the processor's own state at its defaults.
    juce::MemoryBlock state;
    // Must come before the processor is released, and while nothing has changed its parameters,
    // for the preset to hold the defaults.
    processor->getStateInformation (state);
    juce::String presets (prefixes);
    presets << "<" << presetUri << ">\n\ta pset:Preset ;\n\tlv2:appliesTo <" << uri << "> ;\n\trdfs:label "
            << quoted (product::initPresetName) << " ;\n\tlv2:port ";
    for (size_t i = 0; i < ports.size(); ++i)
        presets << (i == 0 ? "" : " , ") << "[\n\t\tlv2:symbol " << quoted (ports[i].symbol) << " ;\n\t\tpset:value "
                << number (ports[i].defaultValue) << "\n\t]";
    // toBase64Encoding uses JUCE's own form, with the size in front and its own alphabet, so it
    // has to be read back with fromBase64Encoding and not a standard decoder.
    presets << " ;\n\tstate:state [\n\t\t<" << stateKey() << "> " << quoted (state.toBase64Encoding()) << "\n\t] .\n";

    processor.reset();

    // The pairs hold references to the texts, so nothing is copied; the strings outlive the loop.
    for (const auto& [name, text] : { std::pair<const char*, const juce::String&> { "manifest.ttl", manifest },
                                      { "dsp.ttl", dsp },
                                      { "presets.ttl", presets } })
        if (auto r = writeFile (folder.getChildFile (name), text); r.failed())
            return r;

    if (hasEditor)
        return writeFile (folder.getChildFile ("ui.ttl"), uiText);
    // Clears a ui.ttl left in the folder by an earlier run with an editor. A failure to delete it
    // is not reported.
    folder.getChildFile ("ui.ttl").deleteFile();
    return juce::Result::ok();
}
} // namespace hvk::lv2
