#pragma once
// The rotation of a displayed image as features store it: the angle, how the rotated image is
// cropped and the rotation of the parent display. Angles are passed on unchanged.

#include "ExperimentExport.h"

#include "Types/CropMode.h"

namespace Qyr::Oskel::DataModel {

struct EXPERIMENT_EXPORT RotationSettings {
    double rotation = 0.0;
    Types::CropMode cropMode{};
    double parentRotation = 0.0;

    friend bool operator==(const RotationSettings&, const RotationSettings&) = default;
};

} // namespace Qyr::Oskel::DataModel
