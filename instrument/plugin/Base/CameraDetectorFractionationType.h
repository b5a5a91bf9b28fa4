#pragma once
// The dose fractionation of a camera's acquisition settings: the server's fractionation object
// and its kind, and the varidistant ranges mirrored to the server's range collection.

#include "Kelvo/Cameras.h"

#include <Keelson/MtaComPtr.h>

#include <memory>
#include <vector>

namespace Qyr::Tem::Kelvo::Base {

class CameraDetectorVaridistantFractionation : public ICameraDetectorVaridistantFractionation {
public:
    // Loads the server object's ranges; an object that is not varidistant is "Not Supported".
    explicit CameraDetectorVaridistantFractionation(IUnknown* server);

    iterator begin() const override { return iterator(this, 0); }
    iterator end() const override { return iterator(this, Count()); }
    const Imaging::range<int>& operator[](std::size_t index) const override;
    std::size_t Count() const override;
    void Clear() override;
    // Appended once the server's collection has taken the range.
    void Add(const Imaging::range<int>& range) override;
    // Always "Not Supported".
    void Remove(const Imaging::range<int>& range) override;

    MtaComPtr<IUnknown> GetServerObject() const { return MtaComPtr<IUnknown>(m_server.Get()); }

private:
    std::vector<Imaging::range<int>> m_ranges;
    MtaComPtr<IUnknown> m_server;
};

class CameraDetectorFractionationType : public ICameraDetectorFractionationType {
public:
    // Null gives the kind None; an object of no known kind is "Not Supported.".
    explicit CameraDetectorFractionationType(IUnknown* server);

    // Every list handed out stays valid as long as this object: a new call makes a new list and
    // keeps the earlier ones.
    ICameraDetectorVaridistantFractionation& GetVaridistantFractionation() override;
    CameraFractionationType GetFractionationType() override;
    void SetFractionationType(CameraFractionationType type) override;

    MtaComPtr<IUnknown> GetServerObject() const { return MtaComPtr<IUnknown>(m_server.Get()); }

private:
    MtaComPtr<IUnknown> m_server;
    std::shared_ptr<ICameraDetectorVaridistantFractionation> m_varidistant;   // the last list made
    std::vector<std::shared_ptr<ICameraDetectorVaridistantFractionation>> m_handedOut;
    CameraFractionationType m_type = CameraFractionationType::None;
};

} // namespace Qyr::Tem::Kelvo::Base
