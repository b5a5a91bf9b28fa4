#pragma once
// The descriptions of the images of a segmented STEM acquisition: a segment image (one detector
// segment) or a computed image (made from two operand images by one mathematics mode), each with
// its display and filter settings. They hold no image data; the operation groups read them.
#include "ExperimentExport.h"

#include "Types/DetectorType.h"
#include "Types/DpcType.h"

#include <cstdint>

namespace Qyr::Oskel::DataModel {

// How a computed image is made from its two operands.
enum class MathematicsMode : std::int32_t { Subtraction = 1, IDPC = 4, DDPC = 5, DPC = 6 };

class EXPERIMENT_EXPORT DpcImage
{
public:
    explicit DpcImage(Types::DpcType type) : m_dpcType(type) {}
    DpcImage(const DpcImage&) = default;
    DpcImage& operator=(const DpcImage&) = default;
    virtual ~DpcImage();

    virtual bool operator==(const DpcImage& other) const = 0;
    virtual bool operator!=(const DpcImage& other) const = 0;

    bool GetShowDisplay() const { return m_showDisplay; }
    void SetShowDisplay(bool show) { m_showDisplay = show; }
    bool GetEnableFiltering() const { return m_enableFiltering; }
    void SetEnableFiltering(bool enable) { m_enableFiltering = enable; }
    double GetGaussianHighPassSigma() const { return m_gaussianHighPassSigma; }
    void SetGaussianHighPassSigma(double sigma) { m_gaussianHighPassSigma = sigma; }
    bool GetIsComposite() const { return m_isComposite; }
    void SetIsComposite(bool composite) { m_isComposite = composite; }
    Types::DpcCompositeIndex GetCompositeIndex() const { return m_compositeIndex; }
    void SetCompositeIndex(Types::DpcCompositeIndex index) { m_compositeIndex = index; }
    Types::DpcType GetDpcType() const { return m_dpcType; }

private:
    bool m_showDisplay = true;
    bool m_enableFiltering = false;
    double m_gaussianHighPassSigma = 0.0;
    bool m_isComposite = false;
    Types::DpcCompositeIndex m_compositeIndex{0};
    Types::DpcType m_dpcType;
};

// Equal to another computed image made by the same mode, whatever its type and settings.
class EXPERIMENT_EXPORT DpcComputedImage : public DpcImage
{
public:
    DpcComputedImage(Types::DpcType type, MathematicsMode mode) : DpcImage(type), m_mode(mode) {}
    ~DpcComputedImage() override;

    bool operator==(const DpcImage& other) const override;
    bool operator!=(const DpcImage& other) const override { return !(*this == other); }
    bool operator==(const DpcComputedImage& other) const { return m_mode == other.m_mode; }
    bool operator!=(const DpcComputedImage& other) const { return m_mode != other.m_mode; }

    MathematicsMode GetMathMode() const { return m_mode; }

private:
    MathematicsMode m_mode;
};

// One detector segment's image; its DPC type is the role the detector-type registry gives the
// detector (Types::DetectorType::ToId). Equal to another segment image of the same detector.
class EXPERIMENT_EXPORT DpcSegmentImage : public DpcImage
{
public:
    explicit DpcSegmentImage(Types::DetectorType detector);
    ~DpcSegmentImage() override;

    bool operator==(const DpcImage& other) const override;
    bool operator!=(const DpcImage& other) const override { return !(*this == other); }
    bool operator==(const DpcSegmentImage& other) const { return m_detector == other.m_detector; }
    bool operator!=(const DpcSegmentImage& other) const { return !(m_detector == other.m_detector); }

    Types::DetectorType GetDetectorType() const { return m_detector; }

private:
    Types::DetectorType m_detector;
};

} // namespace Qyr::Oskel::DataModel
