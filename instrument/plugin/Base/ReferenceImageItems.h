#pragma once
// The facades of one server reference-image acquisition item: its acquisition control, its context
// and its target intensity limits. Each holds the item; their operations come with the reference-
// image acquisition.

#include "Kelvo/Cameras.h"

#include <Keelson/MtaComPtr.h>

namespace Qyr::Tem::Kelvo::Base {

class ReferenceImageAcquisitionControl : public IReferenceImageAcquisitionControl {
public:
    explicit ReferenceImageAcquisitionControl(IUnknown* item) : m_server(item) {}
    IUnknown* ServerItem() const { return m_server.Get(); }

private:
    MtaComPtr<IUnknown> m_server;
};

class ReferenceImageContext : public IReferenceImageContext {
public:
    explicit ReferenceImageContext(IUnknown* item) : m_server(item) {}
    IUnknown* ServerItem() const { return m_server.Get(); }

private:
    MtaComPtr<IUnknown> m_server;
};

class ReferenceImageTargetLimitIntensity : public IReferenceImageTargetLimitIntensity {
public:
    explicit ReferenceImageTargetLimitIntensity(IUnknown* item) : m_server(item) {}
    IUnknown* ServerItem() const { return m_server.Get(); }

private:
    MtaComPtr<IUnknown> m_server;
};

} // namespace Qyr::Tem::Kelvo::Base
