#pragma once
// The EDS (X-ray) detectors of the detector root, over the server's X-ray detector list: the least
// form (the server entries in list order); the EDS detector's own facades complete it.

#include "Kelvo/Cameras.h"

#include <Keelson/MtaComPtr.h>

#include <vector>

namespace Qyr::Tem::Kelvo::Base {

class EdsDetectorCollection : public IEdsDetectorCollection {
public:
    explicit EdsDetectorCollection(IUnknown* serverList);
    std::size_t Count() const override { return m_entries.size(); }

private:
    std::vector<MtaComPtr<IUnknown>> m_entries;
};

} // namespace Qyr::Tem::Kelvo::Base
