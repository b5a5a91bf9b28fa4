#pragma once
// The column's stigmators as the plug-in's object model offers them: the collection by type, a
// stigmator's input value and alignments, the deflection factor, and the condenser three-fold
// stigmator's alignments. Slot order; IStigmatorAlignments is a virtual base.

#include "Kelvo/Types.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Qyr::Tem::Kelvo {

enum class StigmatorType : std::int32_t {
    GunStigmator = 0,
    CondenserStigmator = 1,
    ObjectiveStigmator = 2,
    ObjectiveStigmator3Fold = 3,
    DiffractionStigmator = 4,
    CondenserStigmator3Fold = 5,
    ProbeCorrectorB2Stigmator = 6,
    ComaStigmator = 7,
    ImageCorrectorAstigmatismStigmator = 8,
    ProbeCorrectorAstigmatismStigmator = 9,
};

// The enumerator's name; "?" for any other value.
std::string ValueToString(StigmatorType value);

class IStigmatorAlignments {
public:
    virtual ~IStigmatorAlignments() = default;
    virtual bool IsDeflectionFactorSupported() = 0;
    virtual Types::Matrix2x2 GetDeflectionFactor() = 0;
    virtual void SetDeflectionFactor(const Types::Matrix2x2& matrix) = 0;
};

class ICondenserStigmator3FoldAlignments : public virtual IStigmatorAlignments {
public:
    virtual Types::Matrix2x2 GetDeflection3FoldTo2FoldFactor() = 0;
    virtual void SetDeflection3FoldTo2FoldFactor(const Types::Matrix2x2& matrix) = 0;
};

class IStigmator {
public:
    virtual ~IStigmator() = default;
    virtual Types::Vector2<double> GetInputValue() = 0;
    virtual void SetInputValue(const Types::Vector2<double>& value) = 0;
    virtual bool IsAlignmentsSupported() = 0;
    virtual IStigmatorAlignments& GetAlignments() = 0;
    virtual ICondenserStigmator3FoldAlignments& GetCondenserStigmator3FoldAlignments() = 0;
};

class IStigmatorCollection {
public:
    virtual ~IStigmatorCollection() = default;
    virtual std::shared_ptr<IStigmator> Get(StigmatorType stigmatorType) = 0;
};

} // namespace Qyr::Tem::Kelvo
