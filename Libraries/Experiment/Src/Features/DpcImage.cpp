/*
 * Defines when two image descriptions are equal; the casts make a segment image and a computed
 * image differ.
 */
#include "Features/DpcImage.h"

#include <utility>

namespace Qyr::Oskel::DataModel {

DpcImage::~DpcImage() = default;

DpcComputedImage::~DpcComputedImage() = default;

bool DpcComputedImage::operator==(const DpcImage& other) const
{
    const auto* computed = dynamic_cast<const DpcComputedImage*>(&other);
    return computed && computed->m_mode == m_mode;
}

// The base is initialised before m_detector, so the detector's id is read before the detector is
// moved from.
DpcSegmentImage::DpcSegmentImage(Types::DetectorType detector)
    : DpcImage(static_cast<Types::DpcType>(Types::DetectorType::ToId(detector))), m_detector(std::move(detector))
{
}

DpcSegmentImage::~DpcSegmentImage() = default;

bool DpcSegmentImage::operator==(const DpcImage& other) const
{
    const auto* segment = dynamic_cast<const DpcSegmentImage*>(&other);
    return segment && segment->m_detector == m_detector;
}

} // namespace Qyr::Oskel::DataModel
