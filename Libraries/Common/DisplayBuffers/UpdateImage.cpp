/*
 * Defines the update record's special members out of line; copying goes member by member, so the
 * histogram bins are duplicated, and a default record starts with no bins, zeroed statistics and a
 * value of 0.
 */
#include "DisplayBuffers/UpdateImage.h"

namespace Qyr::Oskel::Types {

UpdateImage::UpdateImage() = default;

UpdateImage::UpdateImage(const Histogram& histogram_, const Statistics& statistics_,
                         const MetadataLib::Metadata& metadata_, unsigned int value_,
                         const Imaging::rectangle<unsigned int>& region_)
    : histogram(histogram_), statistics(statistics_), metadata(metadata_), value(value_), region(region_)
{
}

UpdateImage::UpdateImage(const UpdateImage& other) = default;
UpdateImage& UpdateImage::operator=(const UpdateImage& other) = default;
UpdateImage::~UpdateImage() = default;

bool UpdateImage::operator==(const UpdateImage&) const
{
    return false;
}

} // namespace Qyr::Oskel::Types
