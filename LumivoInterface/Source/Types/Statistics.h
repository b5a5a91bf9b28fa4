#pragma once
// Statistics of a displayed image as its property rows show them. `isInteger` is non-zero when the
// pixels are whole numbers (the texts then take their digits from the value range).
#include <QMetaType>

#include <cstdint>

namespace Qyr::Oskel::Types {

struct Statistics {
    double minimum = 0;
    double maximum = 0;
    double mean = 0;
    double standardDeviation = 0;
    std::int32_t isInteger = 0;
    friend bool operator==(const Statistics&, const Statistics&) = default;
};

} // namespace Qyr::Oskel::Types

Q_DECLARE_METATYPE(Qyr::Oskel::Types::Statistics)
