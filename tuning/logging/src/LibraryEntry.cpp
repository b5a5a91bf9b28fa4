// What Ledgerly does when it is loaded into a process: it loads the component-binding library
// QyrCompBinding by name, if there is one, and keeps it loaded. Nothing depends on it.
#include <libloaderapi.h>

namespace {

__attribute__((constructor)) void OnLibraryAttached()
{
    LoadLibraryW(L"QyrCompBinding");   // never freed; a missing library changes nothing
}

} // namespace
