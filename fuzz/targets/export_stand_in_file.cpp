// A file of the spectrum-export library stand-in (its spx, rtl and bcf files), read by
// ReadBrukerStandInFile as the export tests read what the stand-in saved. The reader fails only
// with std::runtime_error naming the file.

#include "FuzzSupport.h"

#include "bruker/BrukerStandIn.h"

#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::filesystem::path file = FuzzSupport::ScratchFolder() / "export.spx";
    FuzzSupport::WriteInput(file, data, size);
    try {
        (void)Qyr::Platform::Bruker::ReadBrukerStandInFile(file);
    } catch (const std::runtime_error&) {
    }
    return 0;
}
