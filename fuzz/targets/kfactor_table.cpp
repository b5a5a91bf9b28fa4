// The user's k-factor table (one "Z family k" row a line, "#" comments), read by
// KfactorDb::LoadUserTable as the quantifier reads it, then the k-factors of the elements it
// names. Every failure must be one std::runtime_error.

#include "FuzzSupport.h"

#include "BrixLib/Kfactors.h"

#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace Qyr::Imaging::Brix;
    static const std::filesystem::path file = FuzzSupport::ScratchFolder() / "kfactors.txt";
    static const AtomicInfo atomic;
    FuzzSupport::WriteInput(file, data, size);
    KfactorDb db(atomic);
    try {
        db.LoadUserTable(file.string());
    } catch (const std::runtime_error&) {
    }
    return 0;
}
