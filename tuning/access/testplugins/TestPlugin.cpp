// A test plug-in: the three C exports of the plug-in contract over a root object that reports its
// life to the recorder. Its behaviour is chosen when it is compiled:
//   TEST_PLUGIN_ANSWER          what SupportsInstrumentServer answers (0 or 1)
//   TEST_PLUGIN_NO_SUPPORTS     SupportsInstrumentServer is not exported at all
//   TEST_PLUGIN_INIT_THROWS     Initialize throws: 1 std::runtime_error "x", 2 KelvoException
//   TEST_PLUGIN_NULL_ROOT       CreateInstrumentControl returns no object
#include "Recorder.h"

#include "Kelvo/Interfaces.h"

#include "Keelson/Exceptions.h"

#include <dlfcn.h>

#include <stdexcept>
#include <string>

#define TEST_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace TestPlugin {

// The file name this copy of the plug-in was loaded from.
std::string FileName()
{
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&FileName), &info) || !info.dli_fname)
        return "?";
    std::string path = info.dli_fname;
    return path.substr(path.rfind('/') + 1);
}

class Root final : public Qyr::Tem::Kelvo::IInternalInstrumentControl {
public:
    Root() { GantryPluginRecorder::Record(FileName(), "Create"); }
    ~Root() override { GantryPluginRecorder::Record(FileName(), "Destroy"); }
    void Initialize() override
    {
        GantryPluginRecorder::Record(FileName(), "Initialize");
#if TEST_PLUGIN_INIT_THROWS == 1
        throw std::runtime_error("x");
#elif TEST_PLUGIN_INIT_THROWS == 2
        throw Qyr::Tem::Kelvo::KelvoException("the test plug-in refuses to start");
#endif
    }
    Qyr::Tem::Kelvo::IInstrument& GetInstrument() override
    {
        GantryPluginRecorder::Record(FileName(), "GetInstrument");
        Qyr::Tem::Kelvo::IInstrument* instrument = GantryPluginRecorder::Instrument();
        if (!instrument)
            throw Qyr::Tem::Kelvo::KelvoException("The test plug-in has no instrument.");
        return *instrument;
    }
};

} // namespace TestPlugin

#ifndef TEST_PLUGIN_NO_SUPPORTS
TEST_PLUGIN_EXPORT bool SupportsInstrumentServer()
{
    return TEST_PLUGIN_ANSWER != 0;
}
#endif

TEST_PLUGIN_EXPORT Qyr::Tem::Kelvo::IInternalInstrumentControl* CreateInstrumentControl()
{
#ifdef TEST_PLUGIN_NULL_ROOT
    return nullptr;
#else
    return new TestPlugin::Root();
#endif
}

TEST_PLUGIN_EXPORT void DestroyInstrumentControl(Qyr::Tem::Kelvo::IInternalInstrumentControl* control)
{
    GantryPluginRecorder::Record(TestPlugin::FileName(), "DestroyInstrumentControl");
    delete control;
}

#undef TEST_PLUGIN_EXPORT
