#pragma once
// A holder of one COM interface reference whose AddRef and Release always run in the
// multithreaded apartment (through MultiThreadedApartment::Invoke), and which keeps the worker
// apartment alive while it exists. Every holder takes its own apartment reference.
//
// Copies add one reference. A move takes the source's reference over without AddRef or Release
// (so nothing runs outside the apartment either) and leaves the source empty; the new holder
// still takes its own apartment reference.

#include "Keelson/MultiThreadedApartment.h"

#include "ComErrors/ComHelpers.h"
#include "ComErrors/HResultException.h"

#include <atlbase.h>
#include <objbase.h>

#include <string>

namespace Qyr {

template <class I>
class MtaComPtr {
public:
    MtaComPtr() : m_apartment(MultiThreadedApartment::GetInstance()) {}
    MtaComPtr(I* pointer) : MtaComPtr() { AssignOnApartment(pointer); }
    MtaComPtr(const ATL::CComPtr<I>& pointer) : MtaComPtr() { AssignOnApartment(pointer.p); }
    MtaComPtr(const MtaComPtr& other) : MtaComPtr() { AssignOnApartment(other.m_pointer.p); }
    MtaComPtr(MtaComPtr&& other) : MtaComPtr() { m_pointer.p = std::exchange(other.m_pointer.p, nullptr); }
    ~MtaComPtr()
    {
        try {
            ReleaseOnApartment();
        } catch (...) {
            // Only a worker thread that cannot be started gets here: the reference is left
            // unreleased rather than released outside the apartment.
        }
    }

    MtaComPtr& operator=(I* pointer)
    {
        AssignOnApartment(pointer);
        return *this;
    }
    MtaComPtr& operator=(const ATL::CComPtr<I>& pointer) { return *this = pointer.p; }
    MtaComPtr& operator=(const MtaComPtr& other) { return *this = other.m_pointer.p; }
    MtaComPtr& operator=(MtaComPtr&& other)
    {
        if (this != &other) {
            ReleaseOnApartment();
            m_pointer.p = std::exchange(other.m_pointer.p, nullptr);
        }
        return *this;
    }

    // Releases the held reference on the apartment and leaves the holder empty.
    void ReleaseOnApartment()
    {
        m_apartment->Invoke([this] {
            I* old = std::exchange(m_pointer.p, nullptr);
            if (old)
                old->Release();
        });
    }

    // Creates an object of `clsid` asking for I, on the apartment, and holds it. A failure throws
    // HResultException with the description "CoCreateInstance({CLSID})".
    void CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer = nullptr, DWORD context = CLSCTX_ALL)
    {
        m_apartment->Invoke([&] {
            ATL::CComPtr<I> created;
            const HRESULT hr = ::CoCreateInstance(clsid, outer, context, __uuidof(I), reinterpret_cast<void**>(&created));
            Qyr::ThrowIfFailed(hr, L"CoCreateInstance(" + Qyr::GuidToWString(clsid) + L")");
            Assign(created.p);
        });
    }

    I* Get() const { return m_pointer.p; }
    operator I*() const { return m_pointer.p; }
    I* operator->() const { return m_pointer.p; }
    explicit operator bool() const { return m_pointer.p != nullptr; }
    const std::shared_ptr<MultiThreadedApartment>& Apartment() const { return m_apartment; }

private:
    void AssignOnApartment(I* pointer)
    {
        m_apartment->Invoke([this, pointer] { Assign(pointer); });
    }
    // Runs in the MTA: AddRef the new pointer, store it, Release the old one.
    void Assign(I* pointer)
    {
        if (pointer == m_pointer.p)
            return;
        if (pointer)
            pointer->AddRef();
        I* old = std::exchange(m_pointer.p, pointer);
        if (old)
            old->Release();
    }

    ATL::CComPtr<I> m_pointer;
    std::shared_ptr<MultiThreadedApartment> m_apartment;
};

} // namespace Qyr
