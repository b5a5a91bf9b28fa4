#pragma once
// The STEM detectors of the detector root, over the server's STEM detector list: the least form
// (the server entries, kept in list order); the STEM detectors' own facades complete it.

#include "Kelvo/Cameras.h"

#include <Keelson/MtaComPtr.h>

#include <vector>

namespace Qyr::Tem::Kelvo::Base {

class StemDetectorCollection : public IStemDetectorCollection {
public:
    // Reads the list on the worker apartment; a list without the collection interface is
    // "Not Supported".
    explicit StemDetectorCollection(IUnknown* serverList);
    std::size_t Count() const override { return m_entries.size(); }

private:
    std::vector<MtaComPtr<IUnknown>> m_entries;
};

} // namespace Qyr::Tem::Kelvo::Base
