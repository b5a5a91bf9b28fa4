#pragma once
// The STEM and ZIV focus: their constructors, which keep the server object. Their operations
// come with the focus devices.

#include "Kelvo/Optics.h"

#include <Keelson/MtaComPtr.h>

namespace Qyr::Tem::Kelvo::Base {

class StemFocus final : public IStemFocus {
public:
    explicit StemFocus(IUnknown* server) : m_server(server) {}
private:
    MtaComPtr<IUnknown> m_server;
};

class TemFocus final : public ITemFocus {
public:
    explicit TemFocus(IUnknown* server) : m_server(server) {}
private:
    MtaComPtr<IUnknown> m_server;
};

} // namespace Qyr::Tem::Kelvo::Base
