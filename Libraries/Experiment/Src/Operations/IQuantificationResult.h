#pragma once
// What an EDS spectrum quantification node hands back to its owner when results concern the
// quantification settings: the identified elements and lines, the composition with the
// spectrum's label, the suggested background windows and the metadata of the quantified data.

#include "BrixLib/AtomicData.h"
#include "BrixLib/Quantifier.h"
#include "Metadata/Metadata.h"

#include <set>
#include <string>
#include <vector>

namespace Qyr::Oskel::DataProcessing {

class IQuantificationResult {
public:
    virtual ~IQuantificationResult() = default;
    virtual void SetIdentifiedElements(const std::set<int>& elements,
                                       const std::vector<Imaging::Brix::LineIdentifier>& lines) = 0;
    virtual void SetComposition(const Imaging::Brix::Composition& composition, std::wstring label) = 0;
    virtual void SetSuggestedBackgroundWindows(const std::vector<Imaging::Brix::EnergyWindow>& windows) = 0;
    virtual void SetMetadata(const MetadataLib::Metadata& metadata) = 0;
};

} // namespace Qyr::Oskel::DataProcessing
