#pragma once
// The objective focus as the plug-in's object model offers it: the ZIV focus with its calibration
// factor, and the STEM focus with its intensity and objective pairs. Operations are in their slot
// order; every value passes to and from the server unchanged, in the server's units.

#include <memory>

namespace Qyr::Tem::Kelvo {

class ITemFocusAlignments {
public:
    virtual ~ITemFocusAlignments() = default;
    virtual double GetFocusCalibrationFactor() = 0;
    virtual void SetFocusCalibrationFactor(double value) = 0;
};

class ITemFocus {
public:
    virtual ~ITemFocus() = default;
    virtual double GetFocus() = 0;
    virtual void SetFocus(double value) = 0;
    virtual double GetDefocus() = 0;
    virtual void SetDefocus(double value) = 0;
    virtual bool IsResetDefocusSupported() = 0;
    virtual void ResetDefocus() = 0;
    // One facade for the focus's lifetime, made on the first call.
    virtual std::shared_ptr<ITemFocusAlignments> GetAlignments() = 0;
};

class IStemFocus {
public:
    virtual ~IStemFocus() = default;
    virtual double GetIntensityFocus() = 0;
    virtual void SetIntensityFocus(double value) = 0;
    virtual double GetIntensityDefocus() = 0;
    virtual void SetIntensityDefocus(double value) = 0;
    virtual double GetObjectiveFocus() = 0;
    virtual void SetObjectiveFocus(double value) = 0;
    virtual double GetObjectiveDefocus() = 0;
    virtual void SetObjectiveDefocus(double value) = 0;
    virtual bool IsResetIntensityDefocusSupported() = 0;
    virtual void ResetIntensityDefocus() = 0;
    virtual bool IsResetObjectiveDefocusSupported() = 0;
    virtual void ResetObjectiveDefocus() = 0;
};

} // namespace Qyr::Tem::Kelvo
