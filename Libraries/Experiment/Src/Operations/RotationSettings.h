#pragma once
// The angle and crop mode of a rotation (and the rotation of its parent display).

#include "Types/CropMode.h"

namespace Qyr::Oskel::DataModel {

struct RotationSettings
{
    double rotation = 0.0;
    Types::CropMode cropMode{};
    double parentRotation = 0.0;
};

} // namespace Qyr::Oskel::DataModel
