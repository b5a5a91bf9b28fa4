#pragma once
// The column's operating modes as the plug-in's object model offers them. Slot order; the
// further mode getters and setters come with the column devices.

#include "Kelvo/ModeEnumerations.h"

namespace Qyr::Tem::Kelvo {

class IColumnMode {
public:
    virtual ~IColumnMode() = default;
    virtual ColumnOperatingMode GetColumnOperatingMode() = 0;
};

} // namespace Qyr::Tem::Kelvo
