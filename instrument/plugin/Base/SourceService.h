#pragma once
// The electron source's service side and its source alignment (content as text).

#include "Core/CallPattern.h"
#include "Kelvo/OpticsInterfaces.h"

#include <Keelson/MtaComPtr.h>

namespace Qyr::Tem::Kelvo::Base {

class SourceAlignment final : public ISourceAlignment {
public:
    explicit SourceAlignment(IUnknown* server) : m_server(server) {}
    std::string GetContent() override;
    std::vector<std::string> GetSections() override;
    void SetContent(const std::string& content, const std::vector<std::string>& sections) override;

private:
    MtaComPtr<IUnknown> m_server;
};

class SourceService final : public ISourceService {
public:
    // The server's gun-service object.
    explicit SourceService(IUnknown* gunService) : m_gunService(gunService) {}
    ISourceAlignment& GetAlignment() override;
    bool IsAlignmentSupported() override;
    // Makes the alignment once, when the gun service answers its interface.
    void AcquireSourceAlignment();

private:
    MtaComPtr<IUnknown> m_gunService;
    OnceCache<SourceAlignment> m_alignment;
};

} // namespace Qyr::Tem::Kelvo::Base
