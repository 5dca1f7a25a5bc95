#pragma once

#include <string>

namespace hvk
{
// Chooses the vector library's instruction-set build: an empty name asks for
// the automatic choice. Returns the library's result (0 done, 1 unknown name).
int selectVectorLibraryBuild (const std::string& buildName);
} // namespace hvk
