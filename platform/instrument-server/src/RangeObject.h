#pragma once
// The server's range object (IRange): the limits of a value, fixed when the object is made or read
// from two settings at every call.

#include "ServerCore.h"

#include "RaskEnergyFilterTypeLib/RaskEnergyFilterRange.h"

#include <string>
#include <utility>

namespace Qyr::InstrumentServer::Detail {

class ServerRangeObject final : public ServerObject<Qyr::Tem::Rask4::Com::RaskEnergyFilterTypeLib::IRange> {
public:
    using Range = Qyr::Tem::Rask4::Com::RaskEnergyFilterTypeLib::IRange;
    // Fixed limits; `kind` names the object for the test controls ("StemRange", ...).
    ServerRangeObject(std::string kind, double minimum, double maximum)
        : ServerObject(std::move(kind)), m_minimum(minimum), m_maximum(maximum)
    {
    }
    // Limits read at every call from the settings `setting` + "Min" and `setting` + "Max".
    ServerRangeObject(std::string kind, std::string setting) : ServerObject(std::move(kind)), m_setting(std::move(setting)) {}

    HRESULT GetTypeInfoCount(UINT* count) override { return PutOut<UINT>(count, 0); }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
    // After IDispatch's four: 5 minimum, 6 its setter, 7 maximum, 8 its setter.
    HRESULT GetMinimum(double* value) override
    {
        if (const HRESULT entered = Enter(__uuidof(Range), 5); FAILED(entered))
            return entered;
        return PutOut(value, m_setting.empty() ? m_minimum : std::get<double>(Server::Instance().Get(m_setting + "Min")));
    }
    HRESULT SetMinimum(double) override { return ServerNotImplemented(); }
    HRESULT GetMaximum(double* value) override
    {
        if (const HRESULT entered = Enter(__uuidof(Range), 7); FAILED(entered))
            return entered;
        return PutOut(value, m_setting.empty() ? m_maximum : std::get<double>(Server::Instance().Get(m_setting + "Max")));
    }
    HRESULT SetMaximum(double) override { return ServerNotImplemented(); }

private:
    double m_minimum = 0;
    double m_maximum = 0;
    std::string m_setting;   // empty: the fixed limits
};

} // namespace Qyr::InstrumentServer::Detail
