#pragma once
// Threads in a chosen COM apartment, a one-shot latch, and a COM object that records the
// apartment of every AddRef and Release.

#include <objbase.h>
#include <unknwn.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace KeelsonTest {

inline bool InMta()
{
    APTTYPE type = APTTYPE_CURRENT;
    APTTYPEQUALIFIER qualifier = APTTYPEQUALIFIER_NONE;
    return SUCCEEDED(CoGetApartmentType(&type, &qualifier)) && type == APTTYPE_MTA;
}

// Runs `body` on a new thread that first joins an apartment (COINIT_APARTMENTTHREADED or
// COINIT_MULTITHREADED) and leaves it afterwards.
inline std::thread StartInApartment(DWORD coinit, std::function<void()> body)
{
    return std::thread([coinit, body = std::move(body)] {
        CoInitializeEx(nullptr, coinit);
        body();
        CoUninitialize();
    });
}

inline void RunInApartment(DWORD coinit, std::function<void()> body)
{
    StartInApartment(coinit, std::move(body)).join();
}

class Latch {
public:
    void Open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    void Wait()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

struct ICounting : IUnknown {
    QYR_COM_UUID(ICounting, "0B8E3A5C-6D2F-4E71-9A04-C1D2E3F40516");
};

// Counts its references and records, for every AddRef and Release, whether it ran in the MTA.
class CountingObject : public ICounting {
public:
    HRESULT QueryInterface(REFIID iid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        if (iid == __uuidof(IUnknown) || iid == __uuidof(ICounting)) {
            *ppv = static_cast<ICounting*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override
    {
        Record();
        return ++m_references;
    }
    ULONG Release() override
    {
        Record();
        return --m_references;   // the test owns the object; it is never deleted here
    }

    long References() const { return m_references; }
    std::size_t Calls() const
    {
        std::lock_guard lock(m_mutex);
        return m_inMta.size();
    }
    bool AllInMta() const
    {
        std::lock_guard lock(m_mutex);
        for (bool mta : m_inMta)
            if (!mta)
                return false;
        return true;
    }

private:
    void Record()
    {
        std::lock_guard lock(m_mutex);
        m_inMta.push_back(InMta());
    }

    std::atomic<long> m_references{1};
    mutable std::mutex m_mutex;
    std::vector<bool> m_inMta;
};

} // namespace KeelsonTest
