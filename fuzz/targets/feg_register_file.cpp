// The FEG register component's register files, read as its open-file member reads them. A file
// is read or refused (false); a file that was read, written again and read back, gives the same
// registers.

#include "FuzzSupport.h"

#include "FegRegisterFile.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace Qyr::InstrumentServer::Detail;
    const std::filesystem::path& folder = FuzzSupport::ScratchFolder();
    FuzzSupport::WriteInput(folder / "input.fegregs", data, size);
    RegisterList registers;
    if (!ReadRegisterFile(folder / "input.fegregs", registers))
        return 0;
    RegisterList again;
    if (!WriteRegisterFile(folder / "copy.fegregs", registers) || !ReadRegisterFile(folder / "copy.fegregs", again) ||
        again != registers)
        std::abort();   // what was read does not survive its own file
    return 0;
}
