#pragma once
// One magnification step of the column, and a read-only list of them, as the plug-in's object
// model offers them. Slot order.

#include "Kelvo/Types.h"

#include <cstdint>
#include <memory>

namespace Qyr::Tem::Kelvo {

// The server's magnification sub-modes, 0 to 3, unchanged.
enum class MagnificationSubMode : std::int32_t { SubMode0 = 0, SubMode1 = 1, SubMode2 = 2, SubMode3 = 3 };

class IMagnification {
public:
    virtual ~IMagnification() = default;
    virtual double GetDisplayValue() = 0;
    virtual double GetNominalMagnification() = 0;
    virtual double GetCalibratedMagnification() = 0;
    virtual bool IsCalibrated() = 0;
    virtual MagnificationSubMode GetMagnificationSubMode() = 0;
    virtual double GetImageRotation() = 0;
};

class IMagnificationCollection : public PtrContainer<IMagnificationCollection, std::shared_ptr<IMagnification>> {};

} // namespace Qyr::Tem::Kelvo
