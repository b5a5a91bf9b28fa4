#pragma once
// One camera length of the column's diffraction setting, and a read-only list of them, as the
// plug-in's object model offers them. Slot order.

#include "Kelvo/Types.h"

#include <memory>

namespace Qyr::Tem::Kelvo {

class ICameraLength {
public:
    virtual ~ICameraLength() = default;
    virtual double GetDisplayValue() = 0;
    virtual double GetNominalCameraLength() = 0;
    virtual double GetCalibratedCameraLength() = 0;
    virtual bool IsCalibrated() = 0;
    virtual double GetDiffractionPatternRotation() = 0;
};

class ICameraLengthCollection : public PtrContainer<ICameraLengthCollection, std::shared_ptr<ICameraLength>> {};

} // namespace Qyr::Tem::Kelvo
