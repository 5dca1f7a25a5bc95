#pragma once

// Names a parameterised test after its printed parameter (PrintTo): letters
// and digits kept, a minus sign spelt out, every other run of characters one
// underscore ("44100 Hz, blocks of 64" gives 44100_Hz_blocks_of_64).

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace hvk::test
{
// A text of a table case spelt out for a name, so that texts differing only
// in spaces, commas and points keep apart ("1,5" gives "1 comma 5").
inline std::string spelt (const char* text)
{
    std::string out;
    for (const char* t = text; *t != 0; ++t)
        out += *t == ' ' ? std::string (" space ") : *t == ',' ? std::string (" comma ")
                                                 : *t == '.'   ? std::string (" point ")
                                                               : std::string (1, *t);
    return out;
}

struct PrintedName
{
    template <class Param>
    std::string operator() (const ::testing::TestParamInfo<Param>& info) const
    {
        std::string name;
        bool gap = false;
        for (const char c : ::testing::PrintToString (info.param))
        {
            const bool minus = c == '-';
            if (! minus && ! std::isalnum ((unsigned char) c))
            {
                gap = true;
                continue;
            }
            if (gap && ! name.empty())
                name += '_';
            name += minus ? std::string ("minus") : std::string (1, c);
            gap = false;
        }
        return name.empty() ? std::to_string (info.index) : name;
    }
};
} // namespace hvk::test
