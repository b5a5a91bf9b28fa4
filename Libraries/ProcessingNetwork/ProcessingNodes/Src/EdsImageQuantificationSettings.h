#pragma once
// The settings of the EDS image quantification: the units mode, the record the quantifier of the
// spectral library is configured from, the absorption values and the summation areas (regions of
// the scan whose spectra the EDX quantification filter sums into one spectrum each). With the
// conversions of these values into the spectral library's COM objects and the computation of a
// summation area from a shape.

#include "AbsorptionCorrectionSettings.h"
#include "ExperimentExport.h"
#include "Imaging/RawImages.h"
#include "Node.h"

#include "BrixLib/AtomicData.h"
#include "BrixLib/Kfactors.h"
#include "Qyr/EnumCast.h"

#include <atlbase.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace BrixLib {
struct IBackgroundWindows;
struct IBrix;
struct IEdxQuantifier;
struct IFamilies;
struct ILines;
} // namespace BrixLib

namespace Qyr::Oskel::Types {
class Shape;
}

namespace Qyr::Oskel::DataProcessing {

// What the node makes of the spectra: 0 element maps by fast mapping over channel windows; 1 to 3
// full quantification (net intensities, atomic fractions, weight fractions).
enum EdxQuantUnits : std::int32_t { FastMapping = 0, NetIntensities = 1, AtomicFractions = 2, WeightFractions = 3 };
// The EDX quantification filter's own mode, numbered as the units.
enum class EdxQuantMode : std::int32_t {};

// The background method as the node's callers give it: 0 none, 1 modelled continuum, 2
// multi-polynomial through windows.
enum class BackgroundMethod : std::int32_t {};
// The same methods in the spectral library's numbering (its quantifier's put_BackgroundMethod).
enum class BrixBackgroundMethod : std::int32_t {};
// The ionisation cross-section model in the spectral library's COM numbering.
enum class BrixCrossSectionMethod : std::int32_t {};

// The quantifier's settings as the node keeps them; sent with ApplyQuantifierSettings.
struct EXPERIMENT_EXPORT QuantifierSettings {
    double firstReal = 0.0;        // the quantifier's offset search range
    double secondReal = 0.0;       // its dispersion search range
    double thirdReal = 0.0;        // its minimum peak significance
    std::int32_t integerOption = 1;          // its channel weighting
    std::int32_t backgroundParameter = 2;
    BackgroundMethod backgroundMethod{0};
    std::vector<Imaging::Brix::EnergyWindow> backgroundWindows;
    Imaging::Brix::EDX_IonizationCrossSectionMethods ionizationCrossSectionMethod = Imaging::Brix::BrownPowell;
    bool absorptionCorrection = false;
    std::vector<Imaging::Brix::EnabledFamily> enabledFamilies;
    std::vector<Imaging::Brix::LineIdentifier> energyLines;   // fast-mapping lines; not sent
    std::vector<Imaging::Brix::LineIdentifier> peakLines;
};

// One summation area: its pixel rectangle within the scan area (right and bottom exclusive), a
// single-channel float mask of the rectangle's size (1 inside the shape, 0 outside) and the
// shape's COM object handed to the filter with the mask (may be empty).
struct EXPERIMENT_EXPORT SummationArea {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    Imaging::raw_image mask;
    ATL::CComPtr<IUnknown> shapeObject;

    // The mask's value at column x and row y of the rectangle.
    float MaskAt(int x, int y) const;
};

// Fields in the order the node keeps them; copies share the areas' COM objects.
struct EXPERIMENT_EXPORT EdsImageQuantificationSettings : ISettings {
    QuantifierSettings quantifierSettings;
    double sampleThickness = 0.0;
    double sampleDensity = 0.0;
    EdxQuantUnits units = FastMapping;
    std::vector<SummationArea> summationAreas;

    std::unique_ptr<ISettings> Clone() const override;
};

// Cuts between the enumerations; values outside the ranges raise Qyr::enum_cast_exception.
EXPERIMENT_EXPORT EdxQuantMode ToEdxQuantMode(EdxQuantUnits units);
EXPERIMENT_EXPORT BrixBackgroundMethod ToBrixBackgroundMethod(BackgroundMethod method);
EXPERIMENT_EXPORT BrixCrossSectionMethod ToBrixCrossSectionMethod(Imaging::Brix::EDX_IonizationCrossSectionMethods method);
EXPERIMENT_EXPORT Imaging::Brix::AtomicShellFamily ToBrixFamily(Imaging::Brix::AtomicShellFamily family);

// The spectral library's collections. Every COM call is checked (HResultException).
EXPERIMENT_EXPORT ATL::CComPtr<BrixLib::IBackgroundWindows>
CreateBackgroundWindows(const std::vector<Imaging::Brix::EnergyWindow>& windows);
// Families 0 to 2 only (Qyr::enum_cast_exception otherwise, before anything is added).
EXPERIMENT_EXPORT ATL::CComPtr<BrixLib::IFamilies>
CreateFamilies(const std::vector<Imaging::Brix::EnabledFamily>& families);
// Each line's object from the root, given a line energy made of the line's element, energy,
// height and width.
EXPERIMENT_EXPORT ATL::CComPtr<BrixLib::ILines> CreateLines(BrixLib::IBrix* root,
                                                           const std::vector<Imaging::Brix::LineIdentifier>& lines);

// Sends the settings to the quantifier in order: background method, background windows,
// background parameter, integer option, the three reals, cross-section method, absorption mode
// (2 with correction, 1 without). A failing call leaves what the calls before it set.
EXPERIMENT_EXPORT void ApplyQuantifierSettings(BrixLib::IEdxQuantifier* quantifier, const QuantifierSettings& settings);

// The pixel rectangle and mask of a rectangle or polygon shape given in fractions of the scan
// area, on a frame of the given size whose scan area is given in fractions of the frame. Every
// edge is clamped into the scan area (fractions below 0 or above 1 do not reach outside it).
// Another shape raises std::runtime_error "Impossible to compute summation area for this shape.".
EXPERIMENT_EXPORT SummationArea ComputeSummationArea(const Types::Shape& shape,
                                                     const Imaging::size_2d<std::uint32_t>& frameSize,
                                                     const Imaging::rectangle<double>& scanArea);
// The area of the whole scan area (a rectangle 0, 0 to 1, 1).
EXPERIMENT_EXPORT SummationArea ComputeFullSummationArea(const Imaging::size_2d<std::uint32_t>& frameSize,
                                                         const Imaging::rectangle<double>& scanArea);

// The checks the element-map image filters make, run before any output is detached: type 1 is a
// Gaussian blur of that sigma, any other type an average whose kernel size is the value truncated;
// a NaN, infinite or negative value, or a kernel longer than the convolution filter takes, raises
// std::invalid_argument. The Wiener values must lie within 0 to 1.
EXPERIMENT_EXPORT void CheckImageFilterParameter(std::int32_t type, double value);
EXPERIMENT_EXPORT void CheckWienerFilter(double highestFrequency, double edgeSmoothing);

} // namespace Qyr::Oskel::DataProcessing

QYR_ENUM_CAST_RANGE(Qyr::Oskel::DataProcessing::EdxQuantMode, Qyr::Oskel::DataProcessing::EdxQuantUnits, 0, 3);
QYR_ENUM_CAST_RANGE(Qyr::Oskel::DataProcessing::BrixBackgroundMethod, Qyr::Oskel::DataProcessing::BackgroundMethod, 0, 2);
QYR_ENUM_CAST_RANGE(Qyr::Oskel::DataProcessing::BrixCrossSectionMethod, Qyr::Imaging::Brix::EDX_IonizationCrossSectionMethods, 0, 5);
QYR_ENUM_CAST_RANGE(Qyr::Imaging::Brix::AtomicShellFamily, Qyr::Imaging::Brix::AtomicShellFamily, 0, 2);
