#pragma once
// IRotatable: a feature whose display can be turned. The angle is in radians, the unit of the
// pipeline's rotation filter.

#include "ExperimentExport.h"

#include "Types/CropMode.h"

namespace Qyr::Oskel::DataModel {

class EXPERIMENT_EXPORT IRotatable
{
public:
    virtual ~IRotatable() = default;
    virtual double GetRotationAngle() const = 0;
    virtual Types::CropMode GetRotationCropMode() const = 0;
};

} // namespace Qyr::Oskel::DataModel
