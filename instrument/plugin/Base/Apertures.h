#pragma once
// One aperture of an aperture mechanism, and the read-only list of a mechanism's apertures.

#include "Core/CallPattern.h"
#include "Kelvo/Apertures.h"
#include "Kelvo/LatencyLib/ITimeManager.h"

#include <Keelson/MtaComPtr.h>
#include <Keelson/TypeNames.h>

#include <memory>
#include <vector>

namespace Qyr::Tem::Kelvo::Base {

class Aperture final : public IAperture {
public:
    // A null server object is accepted; every operation of it is then "Not Supported".
    explicit Aperture(IUnknown* server);
    ~Aperture() override;
    std::wstring GetName() override;
    ApertureType GetType() override;
    Types::Vector2<double> GetOffset() override;
    void SetOffset(Types::Vector2<double> offset) override;
    Types::Vector2<double> GetReferencePosition() override;
    std::optional<double> GetDiameter() override;

    // A new reference to the server aperture object (what a mechanism selects).
    MtaComPtr<IUnknown> GetComPtr() const;

private:
    MtaComPtr<IUnknown> m_server;
    std::shared_ptr<LatencyLib::ITimeManager> m_latencyManager;
};

class ApertureCollection final : public IApertureCollection {
public:
    // One aperture per server aperture, in the server's order (a snapshot).
    explicit ApertureCollection(IUnknown* server);
    iterator begin() const override;
    iterator end() const override;
    IAperture& operator[](std::size_t index) const override;
    std::size_t Count() const override;

private:
    std::vector<std::shared_ptr<Aperture>> m_apertures;
};

// The element at `index`; past the end is std::out_of_range "invalid vector<T> subscript".
template <typename T>
T& CheckedElement(const std::vector<std::shared_ptr<T>>& items, std::size_t index)
{
    if (index >= items.size())
        Porting::ThrowInvalidVectorSubscript();
    return *items[index];
}

} // namespace Qyr::Tem::Kelvo::Base
