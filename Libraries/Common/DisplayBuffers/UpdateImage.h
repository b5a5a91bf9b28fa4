#pragma once
// The value record that travels beside each image update and tells a display what changed.

#include "CommonExport.h"
#include "DisplayBuffers/ImagingTypes.h"
#include "Metadata/Metadata.h"

#include <cstdint>
#include <vector>

namespace Qyr::Oskel::Types {

struct Histogram {
    std::vector<std::uint32_t> bins;
    std::int64_t minimum = 0;   // the value of the first bin
    std::int64_t maximum = 0;   // the value past the last bin
};

struct Statistics {
    double minimum = 0.0;
    double maximum = 0.0;
    double mean = 0.0;
    double standardDeviation = 0.0;
};

class COMMON_EXPORT UpdateImage {
public:
    UpdateImage();
    UpdateImage(const Histogram& histogram, const Statistics& statistics, const MetadataLib::Metadata& metadata,
                unsigned int value, const Imaging::rectangle<unsigned int>& region);
    UpdateImage(const UpdateImage& other);
    UpdateImage& operator=(const UpdateImage& other);
    ~UpdateImage();

    // Every update is news: no two values compare equal, not even a value with itself, so a
    // change notification that compares old and new always fires.
    bool operator==(const UpdateImage& other) const;

    Histogram histogram;
    Statistics statistics;
    MetadataLib::Metadata metadata;
    unsigned int value = 0;
    Imaging::rectangle<unsigned int> region;
};

} // namespace Qyr::Oskel::Types
