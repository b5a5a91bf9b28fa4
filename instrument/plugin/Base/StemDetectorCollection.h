#pragma once
// The microscope's STEM detectors, read once from the server's STEM detector list: a segmented
// detector for every entry offering the segmented interface, a plain one for every other entry
// (a null entry gives a detector answering "Not Supported"), in the server's order.

#include "Kelvo/StemDetectors.h"

#include <unknwn.h>

#include <memory>
#include <vector>

namespace Qyr::Tem::Kelvo::Base {

class StemDetectorCollection final : public IStemDetectorCollection {
public:
    // Reads the list on the worker apartment; a list without the STEM collection interface is
    // "Not Supported".
    explicit StemDetectorCollection(IUnknown* serverList);

    iterator begin() const override { return iterator(this, 0); }
    iterator end() const override { return iterator(this, m_detectors.size()); }
    IStemDetector& operator[](std::size_t index) const override;
    std::size_t Count() const override;
    IStemDetector& GetStemDetector(const std::wstring& stemDetectorName) const override;
    IMultiSegmentStemDetector& GetMultiSegmentStemDetector(const std::wstring& stemDetectorName) const override;

private:
    std::vector<std::shared_ptr<IStemDetector>> m_detectors;
};

// The index of the detector whose Name equals `name` (case-sensitive, first in order). An empty
// name is "No STEM detector specified."; no match lists every name ("Specified detector is not
// available. Available detectors: BF, HAADF"). The segmented collection shares it.
std::size_t FindStemDetectorByName(const std::vector<IStemDetector*>& detectors, const std::wstring& name);

} // namespace Qyr::Tem::Kelvo::Base
