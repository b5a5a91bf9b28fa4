/*
 * Defines the option record and the two interfaces through which it is edited and shown. The model
 * interface takes edits mostly one value at a time, while the view interface can be given the
 * whole record or one part of it. The presenter at the end joins a source for each side. The
 * sub-records can be compared with ==, but the full record declares no comparison of its own.
 */
#pragma once
// The quantification options: the record with its defaults per settings type, the equalities of
// its sub-records, the spectral filter's text, the log names, the experiment conditions of an
// acquisition, and the binding Model/View::IQuantificationOptions (no traits).

#include "ExperimentExport.h"

#include "BrixLib/AtomicData.h"
#include "BrixLib/BackgroundMethod.h"
#include "BrixLib/Kfactors.h"
#include "Fit.h"
#include "Presenter/Presenter.h"
#include "Types/QuantificationMode.h"
#include "presenters/BindingTables.h"
#include "presenters/ImageDisplay.h"

#include <cstdint>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace Qyr::MetadataLib {
// A forward declaration is enough because the metadata is only taken by reference here; the source
// file includes the full type to read its fields.
struct Metadata;
}

namespace Qyr::Oskel::Types {

// 0 spectrum, 1 spectrum image, 2 image quantification settings.
enum class QuantificationSettingsType : std::int32_t { SpectrumImage = 0, IntegratedSpectrum = 1, SpectrumProfile = 2 };
// Has no named values, but its fixed 32-bit underlying type lets it hold any such integer through
// a cast.
enum class QuantificationSettingsSaveLoadType : std::int32_t {};
// Gaussian goes with the sigma field and Average with the size field of SpectralFilterOptions.
enum class SpectralFilter : std::int32_t { Gaussian = 0, Average = 1 };

// Keeps the parameters of both filter types side by side, so switching type and back loses neither
// value.
struct EXPERIMENT_EXPORT SpectralFilterOptions
{
    SpectralFilter type = SpectralFilter::Gaussian;
    double sigma = 1.0;
    double size = 3.0;
    // Compares every field, including the one the current type does not use: two Gaussian filters
    // with sizes 3 and 5 are unequal.
    friend bool operator==(const SpectralFilterOptions&, const SpectralFilterOptions&) = default;
};
// "Gaussian(<sigma>)", "Average(<size>)" or "Unknown()", numbers in the stream's formatting.
EXPERIMENT_EXPORT std::ostream& operator<<(std::ostream& out, const SpectralFilterOptions& filter);

// Has no default constructor, so creating a record means choosing a settings type. After
// construction the fields are plain public data, and nothing here keeps them consistent with each
// other.
struct EXPERIMENT_EXPORT QuantificationOptions
{
    // Two independent switches: one for the correction as a whole, one for the density. The
    // numbers stay stored while their switch is off.
    struct AbsorptionCorrection
    {
        bool use = false;
        double sampleThickness = 5e-08;
        bool useSampleDensity = false;
        double sampleDensity = 1.0;
        friend bool operator==(const AbsorptionCorrection&, const AbsorptionCorrection&) = default;
    };
    // Inside the record this name hides the enumeration of the same name, which is why the type
    // field below spells out Types::ImageFilter.
    struct ImageFilter
    {
        bool used = false;
        Types::ImageFilter type = Types::ImageFilter{2};
        double kernelSize = 3.0;
        double kernelSigma = 1.0;
        double radialFrequency = 0.8;
        double radialEdge = 0.05;
        // The numbers are compared exactly, so a tiny rounding difference makes two filters
        // unequal, and a NaN makes a filter unequal even to itself.
        friend bool operator==(const ImageFilter&, const ImageFilter&) = default;
    };

    // The defaults of a settings type: the background method is "None" for spectrum and image
    // settings and "Multi-polynomial" for spectrum images. std::runtime_error "Unknown
    // quantificationSettings type" for another type.
    explicit QuantificationOptions(QuantificationSettingsType type);

    bool readOnly = false;
    QuantificationMode quantificationMode{0};
    // The constructor assigns this for each type it accepts, so this initial value never decides
    // the outcome.
    Imaging::Brix::BackgroundMethod::type backgroundMethod = Imaging::Brix::BackgroundMethod::None;
    bool bgMethodModeledUseWindows = true;
    // Set whatever the background method is, so it is present even when the method is None.
    // BackgroundOrderLogName words the value 2 as "Parabolic".
    int multiPolynomialBackgroundOrder = 2;
    std::vector<Imaging::Brix::EnergyWindow> suggestedBackgroundWindows;
    // Being optional, this can tell "no windows given" (no value) from "an empty list given" (a
    // value with no elements). Test for a value before reading it.
    std::optional<std::vector<Imaging::Brix::EnergyWindow>> userBackgroundWindows;
    // Separate from the stored windows: clearing the flag leaves the user's list in place, and
    // storing a list does not set the flag.
    bool usingUserBackgroundWindows = false;
    AbsorptionCorrection absorptionCorrection;
    Imaging::Brix::EDX_IonizationCrossSectionMethods ionizationCrossSectionModel = Imaging::Brix::BrownPowell;
    ImageFilter imageFilter;
    // Kept outside SpectralFilterOptions, so comparing two spectral filters does not show whether
    // the filter is switched on.
    bool spectralFilterUsed = false;
    SpectralFilterOptions spectralFilter;
    Imaging::Fit fit;
    bool useOptimizedCalibration = false;
};

// The defaults of a settings type (the record's own constructor): std::runtime_error "Unknown
// quantificationSettings type" for a type outside 0-2.
EXPERIMENT_EXPORT QuantificationOptions CreateDefaultQuantificationOptions(QuantificationSettingsType type);

// Log names: background model, background order, ionisation cross-section model; "Unknown" for
// a code without one.
EXPERIMENT_EXPORT std::wstring BackgroundModelLogName(int code);
// Names the codes 0 to 2. These functions take a plain int, so the compiler does not notice a code
// that belongs to another of the three lists.
EXPERIMENT_EXPORT std::wstring BackgroundOrderLogName(int code);
EXPERIMENT_EXPORT std::wstring IonizationCrossSectionLogName(int code);

// A small snapshot of the acquisition, taken once at construction; later changes to the metadata
// do not reach it.
struct EXPERIMENT_EXPORT ExperimentConditions
{
    // The record's acceleration voltage and stage tilts (radians), each 0 when absent.
    explicit ExperimentConditions(const MetadataLib::Metadata& metadata);
    double accelerationVoltage = 0.0;
    double tiltAlpha = 0.0;
    double tiltBeta = 0.0;
};

} // namespace Qyr::Oskel::Types

namespace Qyr::Oskel::Model {
// The calls return nothing, so an implementer cannot report a result or a refused value through
// the return; state goes back through the view interface.
class EXPERIMENT_EXPORT IQuantificationOptions
{
public:
    virtual ~IQuantificationOptions();
    virtual void RestoreDefaults() = 0;
    virtual void SetUseQuantificationMode(Types::QuantificationMode mode) = 0;
    virtual void SetBgMethodModeled(bool modeled) = 0;
    virtual void SetBgMethodMultiPolynomial(int order) = 0;
    // Switching to manual windows and supplying them are two calls, matching the separate flag and
    // list in the record.
    virtual void SetUseManualWindows(bool manual) = 0;
    virtual void SetUserBackgroundWindows(const std::vector<Imaging::Brix::EnergyWindow>& windows) = 0;
    virtual void SetUseAbsorptionCorrection(bool use) = 0;
    virtual void SetSampleThickness(double thickness) = 0;
    virtual void SetUseSampleDensity(bool use) = 0;
    virtual void SetSampleDensity(double density) = 0;
    virtual void SetUseOptimizedCalibration(bool use) = 0;
    virtual void SetIonizationCrossSectionModel(Imaging::Brix::EDX_IonizationCrossSectionMethods model) = 0;
    // This and the next five calls each change one field of the ImageFilter record, in the order
    // its fields are declared.
    virtual void ImageFilterUseChanged(bool used) = 0;
    virtual void ImageFilterChanged(Types::ImageFilter filter) = 0;
    virtual void KernelFilterSizeChanged(double size) = 0;
    virtual void KernelFilterSigmaChanged(double sigma) = 0;
    virtual void RadialFilterFrequencyChanged(double frequency) = 0;
    virtual void RadialFilterEdgeChanged(double edge) = 0;
    // These four calls cover spectralFilterUsed and the three fields of SpectralFilterOptions, one
    // field per call.
    virtual void UseSpectralFilterChanged(bool used) = 0;
    virtual void SpectralFilterChanged(Types::SpectralFilter filter) = 0;
    virtual void SpectralFilterSigmaChanged(double sigma) = 0;
    virtual void SpectralFilterSizeChanged(double size) = 0;
    // Distinct from SetUseOptimizedCalibration above, though both take a single flag; an
    // implementer has to define both.
    virtual void UseOptimizedCalibrationChanged(bool use) = 0;
    virtual void MeasureFitRequested() = 0;
};
} // namespace Qyr::Oskel::Model

namespace Qyr::Oskel::View {
// Every method is pure virtual, so a new one must be added to each implementing view. It also
// needs a forwarding method in the view source below to be called like the others.
class EXPERIMENT_EXPORT IQuantificationOptions
{
public:
    virtual ~IQuantificationOptions();
    virtual void SetQuantificationOptions(const Types::QuantificationOptions& options) = 0;
    virtual void SetDefault(bool isDefault) = 0;
    virtual void SetReadOnly(bool readOnly) = 0;
    virtual void SetQuantificationMode(Types::QuantificationMode mode) = 0;
    // The modes arrive as a set, so there are no duplicates and they iterate in ascending order of
    // value.
    virtual void SetAvailableQuantificationModes(const std::set<Types::QuantificationMode>& modes,
                                                 Types::QuantificationMode current) = 0;
    virtual void SetUsingManualWindows(bool manual) = 0;
    virtual void SetImageFilter(const Types::QuantificationOptions::ImageFilter& filter) = 0;
    virtual void SetAvailableImageFilters(const std::set<Types::ImageFilter>& filters) = 0;
    virtual void DisableBackgroundCorrection() = 0;
    virtual void SetBgMethodModeled(bool modeled) = 0;
    virtual void SetSpectralFilter(bool use, Types::SpectralFilterOptions filter) = 0;
    virtual void SetBgMethodMultiPolynomial(int order) = 0;
    // Takes the fields of AbsorptionCorrection as separate values, in the order the record
    // declares them.
    virtual void SetAbsorptionCorrection(bool use, double sampleThickness, bool useSampleDensity,
                                         double sampleDensity) = 0;
    virtual void SetUseOptimizedCalibration(bool use) = 0;
    virtual void SetIonizationCrossSectionModel(Imaging::Brix::EDX_IonizationCrossSectionMethods model) = 0;
};
} // namespace Qyr::Oskel::View

// The sources below are built on these interfaces, so the table declarations come first: a
// specialisation must be declared before a use that would otherwise instantiate the general
// template.
QYR_DECLARE_TRAIT_TABLE(Qyr::Oskel::Model::IQuantificationOptions);
QYR_DECLARE_TRAIT_TABLE(Qyr::Oskel::View::IQuantificationOptions);

namespace Qyr::Oskel::Presenter {
// Adds no methods of its own; calls to the model go through what the ModelSource base provides.
class EXPERIMENT_EXPORT QuantificationOptionsModel : public Threading::ModelSource<Model::IQuantificationOptions>
{
};
// Mirrors the view interface method by method, so callers need not name member pointers
// themselves.
class EXPERIMENT_EXPORT QuantificationOptionsView : public Threading::ViewSource<View::IQuantificationOptions>
{
public:
    void SetQuantificationOptions(const Types::QuantificationOptions& options);
    void SetDefault(bool isDefault);
    void SetReadOnly(bool readOnly);
    void SetQuantificationMode(Types::QuantificationMode mode);
    void SetAvailableQuantificationModes(const std::set<Types::QuantificationMode>& modes,
                                         Types::QuantificationMode current);
    void SetUsingManualWindows(bool manual);
    void SetImageFilter(const Types::QuantificationOptions::ImageFilter& filter);
    void SetAvailableImageFilters(const std::set<Types::ImageFilter>& filters);
    void DisableBackgroundCorrection();
    void SetBgMethodModeled(bool modeled);
    void SetSpectralFilter(bool use, Types::SpectralFilterOptions filter);
    void SetBgMethodMultiPolynomial(int order);
    // Takes the whole record, unlike the view method of the same name; the unpacking happens in
    // the source file.
    void SetAbsorptionCorrection(const Types::QuantificationOptions::AbsorptionCorrection& correction);
    void SetUseOptimizedCalibration(bool use);
    void SetIonizationCrossSectionModel(Imaging::Brix::EDX_IonizationCrossSectionMethods model);
};
// Shares its name with the option record in Types, so code that uses both namespaces has to
// qualify it.
class EXPERIMENT_EXPORT QuantificationOptions
    : public Threading::Presenter<QuantificationOptionsModel, QuantificationOptionsView>
{
};
} // namespace Qyr::Oskel::Presenter
