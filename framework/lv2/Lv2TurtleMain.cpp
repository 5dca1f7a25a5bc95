// Writes an LV2 bundle's Turtle: loads the built module and lets it describe
// itself into its own folder.
//   hvk_lv2_turtle <bundle>/lib<name>.so
#include <dlfcn.h>

#include <cstdio>
#include <string>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s MODULE.so\n", argv[0]);
        return 2;
    }

    const std::string module = argv[1];
    const auto slash = module.find_last_of ('/');
    const std::string folder = slash == std::string::npos ? "." : module.substr (0, slash);

    void* library = dlopen (module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
    {
        std::fprintf (stderr, "%s\n", dlerror());
        return 1;
    }

    using Write = int (*) (const char*);
    const auto write = reinterpret_cast<Write> (dlsym (library, "hvk_lv2_write_bundle"));
    if (write == nullptr)
    {
        std::fprintf (stderr, "%s: no hvk_lv2_write_bundle\n", module.c_str());
        return 1;
    }

    const int status = write (folder.c_str());
    // Left loaded: JUCE's statics in the module end with the process.
    return status;
}
