#pragma once

// The program's doors for outside input, as the fuzzers and the
// regression tests drive them: each call takes one input through the real
// entry point and must return, without a crash, a hang or runaway memory.

#include <cstddef>
#include <cstdint>

namespace hvk::fuzz
{
// What a first input would otherwise pay for (the shared instance, its open
// editor, fonts and caches of a first paint), done before any input.
void warmUp();

// A host restores a saved state: a fresh processor per input.
void hostState (const uint8_t* data, size_t size);
// The user loads a preset file: a fresh processor per input.
void presetFile (const uint8_t* data, size_t size);
// A host restores a state that is the Init state but for some of its XML
// attributes: each line of the input is a byte choosing the attribute and
// the text it takes. The fuzzer thus tries every attribute of every kind the
// processor and the editor read.
void stateAttribute (const uint8_t* data, size_t size);
// The editor loads a colour scheme file.
void colourScheme (const uint8_t* data, size_t size);
// The render tool opens an input file and reads all of it.
void audioInput (const uint8_t* data, size_t size);
} // namespace hvk::fuzz
