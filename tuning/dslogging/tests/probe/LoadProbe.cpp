// quillon_loadprobe <Quillon library file> <parent text>: loads the library by path, finds the
// configurator through its plain-named C export and creates the parent execution. Prints the
// new execution's identifier; exits 1 when nothing was created, 2 when the library or the export
// cannot be found, 3 when the call throws.
#include "Qyr/Prismo/Unmanaged/RdLoggingConfigurator.h"

#include <cstdio>
#include <exception>

#include <dlfcn.h>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: quillon_loadprobe <library> <parent text>\n");
        return 2;
    }
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 2;
    }
    using Export = void (*)(std::shared_ptr<Qyr::Prismo::Unmanaged::IRdLoggingConfigurator>*);
    auto get = reinterpret_cast<Export>(dlsym(library, "GetRdLogingConfigurator"));
    if (!get) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 2;
    }
    try {
        std::shared_ptr<Qyr::Prismo::Unmanaged::IRdLoggingConfigurator> configurator;
        get(&configurator);
        std::string id = configurator->SetParentActivityExec(argv[2], "", "", "");
        std::printf("%s\n", id.c_str());
        return id.empty() ? 1 : 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 3;
    }
}
