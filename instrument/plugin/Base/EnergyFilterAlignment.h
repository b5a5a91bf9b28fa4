#pragma once
// The in-column filter's alignment: its content as one text and its section names. Texts cross to
// the server and back through the ANSI code page (UTF-8 here), so a saved content loads unchanged.

#include "Core/CallPattern.h"
#include "Kelvo/EnergyFilterInterfaces.h"

#include <Keelson/MtaComPtr.h>

namespace Qyr::Tem::Kelvo::Base {

class EnergyFilterAlignment final : public IEnergyFilterAlignment {
public:
    explicit EnergyFilterAlignment(IUnknown* server) : m_server(server) {}
    std::string GetContent() override;
    void SetContent(const std::string& content, const std::vector<std::string>& sections) override;
    void SetContent(const std::string& content) override;
    std::vector<std::string> GetSections() override;

private:
    MtaComPtr<IUnknown> m_server;
};

} // namespace Qyr::Tem::Kelvo::Base
