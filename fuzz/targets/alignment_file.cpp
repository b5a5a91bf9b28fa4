// The simulated instrument server's alignment files, loaded as the optics alignments' load member
// loads them from a folder of the caller's (the header line, then "[section]" and
// "setting=value" lines), for the optics and the gun's sections. A file is loaded or refused
// with an error HRESULT; a loaded file, saved again and reloaded, gives the same values.

#include "FuzzSupport.h"

#include "OpticsState.h"

#include <comstandin.h>

#include <cstdlib>

namespace AlignmentFileFuzz {

struct Bstr {
    BSTR value;
    explicit Bstr(const wchar_t* text) : value(SysAllocString(text)) {}
    ~Bstr() { SysFreeString(value); }
};

} // namespace AlignmentFileFuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace Qyr::InstrumentServer::Detail;
    const std::filesystem::path& folder = FuzzSupport::ScratchFolder();
    FuzzSupport::WriteInput(folder / "input.txt", data, size);
    const AlignmentFileFuzz::Bstr input(L"input.txt");
    const AlignmentFileFuzz::Bstr copy(L"copy.txt");
    for (const SectionTable* table : {&OpticsSections(), &SourceSections()}) {
        if (FAILED(LoadAlignmentFile(*table, folder.wstring(), input.value, true)))
            continue;
        const std::string loaded = FormatSections(*table);
        if (FAILED(SaveAlignmentFile(*table, folder.wstring(), copy.value, true)) ||
            FAILED(LoadAlignmentFile(*table, folder.wstring(), copy.value, true)) || FormatSections(*table) != loaded)
            std::abort();   // what was loaded does not survive its own file
    }
    return 0;
}
