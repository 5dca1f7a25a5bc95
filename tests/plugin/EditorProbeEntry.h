#pragma once

// The probe build's entry points (EditorProbeEntry.cpp), which host tests
// look up by name in the loaded binary.
#include <cstdint>

extern "C"
{
    // Moves the control of the named parameter to a normalised value, as a
    // knob drag does; false if no such parameter is bound.
    bool tarvexProbeEditorSet (const char* parameterName, float normalised);
    // Chooses a preset file, as the editor's preset menu does.
    bool tarvexProbeEditorLoadPreset (const char* path);
    // Returns once the plug-in's message thread has caught up.
    bool tarvexProbeCatchUp();
    // Instances made from now on seed their modulation generators with base,
    // base + 1, ... in place of the entropy source, until
    // tarvexProbeDrawModulationSeeds(): two made from the same base with the
    // same settings give the same output.
    void tarvexProbeFixModulationSeeds (uint32_t base);
    void tarvexProbeDrawModulationSeeds();
}
