// The data-services library's activity file ("activities.xml"), read by
// RegisterAndGetActivityVersions as Quillon registers a session's activities, in a session of a
// store installed in the scratch folder. Every failure must be the library's RecordiaException.

#include "RegistryInput.h"

#include "Recordia/Recordia.h"
#include "Recordia/RecordiaTest.h"

namespace ActivityFileFuzz {

// Installs the library and opens a session once, with the registry stand-in in the scratch folder.
Qyr::Recordia::Types::SessionHandle Session()
{
    namespace RT = Qyr::Recordia::Testing;
    FuzzSupport::FuzzKeyFolder();
    const std::filesystem::path folder = FuzzSupport::ScratchFolder() / "recordia";
    std::filesystem::create_directories(folder);
    RT::Install(folder.string());
    RT::WriteQwilConfig(folder.string());
    Qyr::Recordia::Types::RDInstance::SetQwilPath(folder.string());
    return Qyr::Recordia::Types::RDInstance::BeginSession();
}

} // namespace ActivityFileFuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const Qyr::Recordia::Types::SessionHandle session = ActivityFileFuzz::Session();
    static const std::filesystem::path file = FuzzSupport::ScratchFolder() / "activities.xml";
    FuzzSupport::WriteInput(file, data, size);
    try {
        (void)Qyr::Recordia::Methods::ActivityMethods::RegisterAndGetActivityVersions(file.string(), session);
    } catch (const Qyr::Recordia::RecordiaException&) {
    }
    return 0;
}
