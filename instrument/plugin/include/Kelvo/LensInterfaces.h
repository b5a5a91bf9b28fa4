#pragma once
// The column's lenses as the plug-in's object model offers them: every lens (ILens), its raw
// output alignments, the C2 and C3 lenses, the objective lens with its optical properties, and the
// collection that hands them out by identifier.

#include "Kelvo/ConvertedEnumerations.h"

#include <string>

namespace Qyr::Tem::Kelvo {

class IObjectiveLensProperties {
public:
    virtual ~IObjectiveLensProperties() = default;
    // Cc in metres.
    virtual double GetChromaticAberrationCoefficient() = 0;
    // Cs in metres; 0 when a spherical-aberration corrector serves the column's operating mode
    // (built-in coefficients only).
    virtual double GetSphericalAberrationCoefficient() = 0;
};

class ILensAlignments {
public:
    virtual ~ILensAlignments() = default;
    virtual void SetRawOutputValue(double value) = 0;
    virtual double GetRawOutputValue() = 0;
    virtual double GetMinimumRawOutputValue() = 0;
    virtual double GetMaximumRawOutputValue() = 0;
};

class ILens {
public:
    virtual ~ILens() = default;
    virtual LensId GetId() = 0;
    virtual double GetOutputValue() = 0;
    virtual void SetOutputValue(double value) = 0;
    virtual bool IsSetOutputValueSupported() = 0;
    virtual ILensAlignments& GetOpticsLensAlignments() = 0;
    virtual bool IsOpticsLensAlignmentsSupported() = 0;
};

class IC2LensAlignments {
public:
    virtual ~IC2LensAlignments() = default;
    virtual bool GetAlignmentModeEnabled() = 0;
    virtual void SetAlignmentModeEnabled(bool enable) = 0;
    virtual double GetImageDistance() = 0;
    virtual void SetImageDistance(double value) = 0;
};

class IC2Lens : public virtual ILens {
public:
    virtual IC2LensAlignments& GetLensAlignments() = 0;
};

class IC3Lens : public virtual ILens {
public:
    virtual double GetImageDistanceParallelOffset() = 0;
    virtual void SetImageDistanceParallelOffset(double value) = 0;
};

class IObjectiveLens : public virtual ILens {
public:
    virtual IObjectiveLensProperties& GetLensProperties() = 0;
};

class ILensCollection {
public:
    virtual ~ILensCollection() = default;
    virtual ILens& GetLens(LensId id) = 0;
    virtual IObjectiveLens& GetObjectiveLens() = 0;
    virtual IC2Lens& GetC2Lens() = 0;
    virtual bool IsIC2LensSupported() = 0;
    virtual IC3Lens& GetC3Lens() = 0;
    virtual bool IsC3LensAvailable() = 0;
};

// "C1", "C2", ... "P2"; "?" for another value.
std::string ValueToString(LensId value);

} // namespace Qyr::Tem::Kelvo
