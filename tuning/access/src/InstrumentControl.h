#pragma once
// The instrument platform client: answers whether an instrument server is installed, whether this
// is a simulation installation and whether a plug-in beside Gantry supports the server, and hands
// out the instrument root of the plug-in it loads on first use. One instance lives while somebody
// holds it; the next GetInstance after the last holder let go makes a new one, which loads again.
//
// Internal to Gantry; exported for Gantry's tests.

#include "KelvoLoader.h"

#include "Gantry/GantryExport.h"
#include "Qyr/Tem/Kelvo/IInstrumentControl.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace Qyr::Tem::Kelvo {

class GANTRY_EXPORT InstrumentControl final : public IInstrumentControl {
public:
    InstrumentControl();
    ~InstrumentControl() override;
    InstrumentControl(const InstrumentControl&) = delete;
    InstrumentControl& operator=(const InstrumentControl&) = delete;

    // The living instance, or a new one.
    static std::shared_ptr<IInstrumentControl> GetInstance();

    bool IsInstalled() override;
    bool IsSimulation() override;
    bool IsServerSupported() override;
    IInstrument* GetInstrument() override;

private:
    IInternalInstrumentControl* GetInternalInstrumentControl();

    std::unique_ptr<IKelvoLoader> m_loader;
    std::unique_ptr<IKelvo> m_kelvo;
    // Guards m_kelvo and the loading state. The plug-in is loaded without the lock held (a
    // plug-in may come back into Gantry); other threads wait for the loading thread's result.
    std::mutex m_mutex;
    std::condition_variable m_loaded;
    bool m_loading = false;
    std::thread::id m_loadingThread;
};

} // namespace Qyr::Tem::Kelvo
