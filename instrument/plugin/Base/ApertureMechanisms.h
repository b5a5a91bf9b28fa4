#pragma once
// The column's aperture-mechanism collection and its mechanisms (identity, type and state).

#include "Core/CallPattern.h"
#include "Kelvo/Apertures.h"

#include <Keelson/MtaComPtr.h>

#include <memory>
#include <vector>

namespace Qyr::Tem::Kelvo::Base {

class ApertureMechanism final : public IApertureMechanism {
public:
    explicit ApertureMechanism(IUnknown* server);
    EApertureMechanism GetId() override;
    ApertureMechanismType GetType() override;
    ApertureMechanismState GetState() override;

private:
    MtaComPtr<IUnknown> m_server;
};

class ApertureMechanismCollection final : public IApertureMechanismCollection {
public:
    // Builds one mechanism per server mechanism.
    explicit ApertureMechanismCollection(IUnknown* server);
    std::size_t begin() override;
    std::size_t end() override;
    IApertureMechanism& operator[](std::size_t position) override;
    std::size_t Count() override;

private:
    std::vector<std::shared_ptr<ApertureMechanism>> m_mechanisms;
};

} // namespace Qyr::Tem::Kelvo::Base
