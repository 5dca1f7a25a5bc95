#pragma once

// The framework's state-tree vocabulary: one process-wide juce::Identifier per
// tree type and property name, plus the process-wide reference tuning and the
// shared random generator. Every source file refers to these same objects.
// A constant is named by its text: hvk::id::plugindata is "plugindata".

#include <juce_core/juce_core.h>

#include <atomic>

// The texts are listed once here so that the declarations and the
// definitions cannot drift apart. Their order carries no meaning.
// clang-format off
#define HVK_FRAMEWORK_IDENTIFIERS(X) \
    /* Tree types */ \
    X(plugindata) X(params) X(globalparams) X(guievents) X(points) X(point) X(vd) \
    /* Processor base properties in "params" */ \
    X(bypass) X(samplerate) X(wrappertype) X(numinch) X(numoutch) X(editorsopen) X(timestamp) X(progname) \
    X(presetdesc) \
    /* Saved state and preset bookkeeping */ \
    X(magic) X(version) X(pluginversion) X(presetundotimestamp) X(initpresetcreated) X(lastexportfolder) \
    /* Global settings in "globalparams" */ \
    X(tooltips) X(guiscale) X(tuning) X(guirate) X(guicolorscheme) X(cycleallpresets) \
    /* GUI events */ \
    X(loadprogram) X(exportprogram) X(filepath) \
    /* Envelope model */ \
    X(volume) X(density) X(offset) X(timems) X(target) X(weight) X(random) X(selected) \
    X(min) X(max) X(displayorder) \
    /* Reverb processor and editors */ \
    X(leveldry) X(levelwet) X(inputmeter) X(lookahead) X(bpm) X(randomseed) X(stages) X(visrange) \
    X(timegrid) X(snapgrid) X(dat) X(parameterid) X(grabvertwheel) X(guiscaleinst) X(midich) \
    /* Reverb names the editor framework reads (time base, envelopes, effect enables) */ \
    X(timebase) X(envelopes) X(fxminfreq) X(fxmaxfreq) X(saturationgain) X(chorusfreq) X(chorusdepth) X(phasedist) \
    X(phasedistenabled) X(saturationenabled) X(chorusenabled) \
    /* Further names kept for compatibility of saved data */ \
    X(reportedlatency) X(numchannels) X(amp) X(ceil) X(asymmetry) X(waveform) X(syncmode) X(smoothing) \
    X(collapsed) X(sensitivity) X(peakfreq) X(test) X(clipmode) X(deltamode) X(antialias) X(inputmeter2) \
    X(outputmeter) X(outputmeter2) X(proxy) X(val) X(nam) X(type) X(unit) X(def) \
    X(pow) X(label) X(phaseinv) X(pan) X(pitch) X(oscpitch) X(transpose) X(pitchfine) \
    X(pitchtrack) X(modfactn) X(pol) X(sidechain) X(sidechainlisten) X(len) X(enabled) X(inputlevel) \
    X(slot) X(range) X(visibletab) X(minwidth) X(modulelist) X(filters) X(filter) X(freq) \
    X(gain) X(shape) X(bw) X(q) X(poles) X(harmonicbandwidth) X(harmonicstep) X(harmonicbands) \
    X(harmonicmode) X(slope) X(resonance) X(listen) X(visible) X(stereomode) X(solomode) X(chmode) \
    X(drywet) X(voice) X(glide) X(bias) X(drive) X(mode) X(duration) X(scale) \
    X(bass) X(middle) X(treble) X(ch0) X(ch1) X(analyzerpreenabled) X(analyzerpostenabled) X(analyzerextenabled) \
    X(analyzerpostpeaks) X(analyzerresolution) X(analyzerdecay) X(analyzertilt) X(analyzerdata) X(maxpeakgain) X(datapath) X(makepresetportable) \
    X(midipresetchange) X(color) X(midictrl) X(uid) X(attack) X(release) X(threshold) X(ratio) \
    X(softknee) X(insignal) X(outsignal) X(grsignal) X(signal) X(id) X(samplerangeinsmp) X(showdisplayhints) \
    X(hosttimesync) X(eq) X(freqrange) X(gainrange) X(anlzdatapre) X(anlzdatapre1) X(anlzdataext) X(anlzdataext1) \
    X(anlzdatapost) X(anlzdatapost1) X(filtergainrange) X(filterviewrange) X(cablelist) X(cable) X(fromuid) X(fromoutnr) \
    X(touid) X(toinnr) X(osctype) X(envvol) X(envmod) X(envfilter) X(stage) X(startval) \
    X(loopstart) X(loopend) X(decay) X(sustain) X(c1x) X(c1y) X(c2x) X(c2y) \
    X(modlist) X(modrule) X(source) X(delay) X(reverb) X(predelay) X(tempo) X(gridx) \
    X(gridy) X(expanded) X(position) X(testsignal) X(null)
// clang-format on

namespace hvk
{
// Reference tuning in Hz (400..500) and its base-2 logarithm. Written by the
// processor base on the message thread when the global setting "tuning"
// changes; read from any thread, hence atomics.
extern std::atomic<double> tuningLog2;
extern std::atomic<double> tuningHz;

// One generator for the whole process (seeded randomly at load). Callers on
// the message thread draw from it without locking.
extern juce::Random globalRandom;

namespace id
{
#define HVK_DECLARE_IDENTIFIER(name) extern const juce::Identifier name;
HVK_FRAMEWORK_IDENTIFIERS (HVK_DECLARE_IDENTIFIER)
#undef HVK_DECLARE_IDENTIFIER
} // namespace id
} // namespace hvk
