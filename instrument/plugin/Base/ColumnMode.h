#pragma once
// The column-mode facade over the server's column-mode object (every read goes to the server),
// and the conversion that hands its server object to other facades.

#include "Kelvo/ColumnMode.h"

#include <Keelson/MtaComPtr.h>

#include <memory>

namespace Qyr::Tem::Kelvo::Base {

class ColumnMode final : public IColumnMode {
public:
    explicit ColumnMode(IUnknown* server);
    ColumnOperatingMode GetColumnOperatingMode() override;

    // A new reference to the server object.
    MtaComPtr<IUnknown> GetComPtr() const;

private:
    MtaComPtr<IUnknown> m_server;
};

// The server column-mode object of a column mode made by this plug-in; any other (or none) is
// KelvoException "Internal error: pColumnMode parameter is not obtained from this object".
MtaComPtr<IUnknown> ConvertColumnModeToCom(const std::shared_ptr<IColumnMode>& columnMode);

} // namespace Qyr::Tem::Kelvo::Base
