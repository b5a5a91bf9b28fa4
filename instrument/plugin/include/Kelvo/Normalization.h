#pragma once
// The column's lens normalization as the plug-in's object model offers it.

#include "Kelvo/ModeEnumerations.h"

#include <vector>

namespace Qyr::Tem::Kelvo {

class INormalization {
public:
    virtual ~INormalization() = default;
    // Runs the normalizations, in order.
    virtual void Execute(const std::vector<Normalization>& normalizations) = 0;
    virtual bool IsAutoNormalizeEnabled() = 0;
    virtual void EnableAutoNormalize(bool enable) = 0;
};

} // namespace Qyr::Tem::Kelvo
