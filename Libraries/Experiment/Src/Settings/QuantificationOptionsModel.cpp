/*
 * Keeps one record of quantification options and turns each real change into signals for the
 * program and calls to the view. Setters first compare with the stored value, then store, signal,
 * and refresh the mark that says whether the record equals the defaults of its settings type.
 * Whole records are applied by running them through the single setters, so that listeners hear
 * about the parts that differ. Several options are coupled: the background method decides whether
 * windows count, quantification mode 0 holds the spectral filter off, and the calibration fit
 * takes effect while its switch is on. The model can be moved, and its listeners move with it.
 */
#include "Settings/QuantificationOptionsModel.h"

#include "Diagnostics/LibraryTexts.h"
#include "Diagnostics/Logger.h"
#include "ExperimentLogger.h"
#include "Strings/StringConversion.h"
#include "presenters/FeatureNames.h"

#include <boost/log/sources/record_ostream.hpp>

#include <stdexcept>
#include <utility>

namespace Qyr::Oskel::DataModel {

namespace QuantificationOptionsDetail {
using OptionsPresenter = Presenter::QuantificationOptions;
using OptionsSource = Threading::ModelSource<Model::IQuantificationOptions>;

constexpr Imaging::Brix::BackgroundMethod::type kNoBackground = Imaging::Brix::BackgroundMethod::None;
constexpr Imaging::Brix::BackgroundMethod::type kModeledBackground = Imaging::Brix::BackgroundMethod::Empirical;
constexpr Imaging::Brix::BackgroundMethod::type kPolynomialBackground =
    Imaging::Brix::BackgroundMethod::MultiPolynomial;
// Entering this mode saves the spectral filter switch and turns the filter off; leaving it
// restores the switch. SpectrumProfile settings are exempt from both.
constexpr Types::QuantificationMode kNotQuantifying{0};
} // namespace QuantificationOptionsDetail

QuantificationOptionsModel::QuantificationOptionsModel(Threading::BackgroundWorker& worker,
                                                       Types::QuantificationSettingsType type)
    : QuantificationOptionsModel(worker, type, Types::CreateDefaultQuantificationOptions(type))
{
}

// Takes over the option values of other but not its listeners, its available modes and filters or
// its saved spectral filter switch. The default mark is worked out against the type given here, so
// a record that is default for other may not be default for this model.
QuantificationOptionsModel::QuantificationOptionsModel(Threading::BackgroundWorker& worker,
                                                       Types::QuantificationSettingsType type,
                                                       const QuantificationOptionsModel& other)
    : QuantificationOptionsModel(worker, type, other.m_options)
{
}

QuantificationOptionsModel::QuantificationOptionsModel(Threading::BackgroundWorker& worker,
                                                       Types::QuantificationSettingsType type, const Options& options)
    : Model(std::make_shared<QuantificationOptionsDetail::OptionsPresenter>())
    , m_worker(&worker)
    , m_settingsType(type)
    , m_options(options)
{
    // Written directly and sent to the view below, because SetDefault passes on nothing but a
    // change. The comparison needs m_settingsType and m_options, which the initialiser list has
    // set by now.
    m_isDefault = CompareOptionsToDefault();
    m_savedSpectralFilterUsed = false;
    m_availableQuantificationModes = {Types::QuantificationMode{0}, Types::QuantificationMode{1},
                                      Types::QuantificationMode{2}, Types::QuantificationMode{3}};
    m_availableImageFilters = {Types::ImageFilter{1}, Types::ImageFilter{2}, Types::ImageFilter{3}};
    Attach();
    View().SetQuantificationOptions(m_options);
    View().SetDefault(m_isDefault);
    // Connected once in the life of the signal. A move carries the signal along with this slot, so
    // connecting again after a move would log each fit twice.
    ConnectLogSlot();
}

// Moving the base takes just the base part of other, so the members read from other afterwards are
// still intact. The signals are moved with their slots, so listeners connected to the old object
// hear the new one. The attachment is not moved, since it was made for the address of other; a new
// one is made in the body.
QuantificationOptionsModel::QuantificationOptionsModel(QuantificationOptionsModel&& other)
    : Model(std::move(other))
    , m_worker(other.m_worker)
    , m_settingsType(other.m_settingsType)
    , m_options(std::move(other.m_options))
    , m_isDefault(other.m_isDefault)
    , m_savedSpectralFilterUsed(other.m_savedSpectralFilterUsed)
    , m_availableQuantificationModes(std::move(other.m_availableQuantificationModes))
    , m_availableImageFilters(std::move(other.m_availableImageFilters))
    , m_quantificationModeChanged(std::move(other.m_quantificationModeChanged))
    , m_quantificationSettingsChanged(std::move(other.m_quantificationSettingsChanged))
    , m_bgMethodModeledSet(std::move(other.m_bgMethodModeledSet))
    , m_bgMethodMultiPolynomialSet(std::move(other.m_bgMethodMultiPolynomialSet))
    , m_usingUserBackgroundWindowsChanged(std::move(other.m_usingUserBackgroundWindowsChanged))
    , m_activeBackgroundWindowsChanged(std::move(other.m_activeBackgroundWindowsChanged))
    , m_absorptionCorrectionSettingsChanged(std::move(other.m_absorptionCorrectionSettingsChanged))
    , m_ionizationCrossSectionModel(std::move(other.m_ionizationCrossSectionModel))
    , m_imageFilterChanged(std::move(other.m_imageFilterChanged))
    , m_usingImageFilterChanged(std::move(other.m_usingImageFilterChanged))
    , m_usingSpectralFilterChanged(std::move(other.m_usingSpectralFilterChanged))
    , m_spectralFilterOptionsChanged(std::move(other.m_spectralFilterOptionsChanged))
    , m_backgroundCorrectionChanged(std::move(other.m_backgroundCorrectionChanged))
    , m_quantificationSettingsUpdated(std::move(other.m_quantificationSettingsUpdated))
    , m_useOptimizedCalibrationChanged(std::move(other.m_useOptimizedCalibrationChanged))
    , m_measureFitRequested(std::move(other.m_measureFitRequested))
    , m_spectrumCalibrationChanged(std::move(other.m_spectrumCalibrationChanged))
    , m_calibratedFitChanged(std::move(other.m_calibratedFitChanged))
    , m_logTarget(std::move(other.m_logTarget))
{
    // The log slot holds the address of the heap cell, not of the model. Moving the unique_ptr
    // leaves the cell where it is, so writing the new address into it redirects the slot; without
    // this the slot would call LogFit on the old object. The cell is null when other had itself
    // been moved from.
    if (m_logTarget)
        *m_logTarget = this;
    // The presenter came with the base: the moved-from model lets go of it, this one takes its place.
    QuantificationOptionsDetail::OptionsSource::Detach(other.m_attachment);
    if (Presenter())
        Attach();
}

QuantificationOptionsModel& QuantificationOptionsModel::operator=(QuantificationOptionsModel&& other)
{
    // Without this test a self-assignment would detach the model and then move its members onto
    // themselves.
    if (this == &other)
        return *this;
    // Both models let go before the base is assigned, because that assignment replaces the
    // presenter each attachment was made with.
    QuantificationOptionsDetail::OptionsSource::Detach(m_attachment);
    QuantificationOptionsDetail::OptionsSource::Detach(other.m_attachment);
    Model::operator=(std::move(other));
    m_worker = other.m_worker;
    m_settingsType = other.m_settingsType;
    m_options = std::move(other.m_options);
    m_isDefault = other.m_isDefault;
    m_savedSpectralFilterUsed = other.m_savedSpectralFilterUsed;
    m_availableQuantificationModes = std::move(other.m_availableQuantificationModes);
    m_availableImageFilters = std::move(other.m_availableImageFilters);
    m_quantificationModeChanged = std::move(other.m_quantificationModeChanged);
    m_quantificationSettingsChanged = std::move(other.m_quantificationSettingsChanged);
    m_bgMethodModeledSet = std::move(other.m_bgMethodModeledSet);
    m_bgMethodMultiPolynomialSet = std::move(other.m_bgMethodMultiPolynomialSet);
    m_usingUserBackgroundWindowsChanged = std::move(other.m_usingUserBackgroundWindowsChanged);
    m_activeBackgroundWindowsChanged = std::move(other.m_activeBackgroundWindowsChanged);
    m_absorptionCorrectionSettingsChanged = std::move(other.m_absorptionCorrectionSettingsChanged);
    m_ionizationCrossSectionModel = std::move(other.m_ionizationCrossSectionModel);
    m_imageFilterChanged = std::move(other.m_imageFilterChanged);
    m_usingImageFilterChanged = std::move(other.m_usingImageFilterChanged);
    m_usingSpectralFilterChanged = std::move(other.m_usingSpectralFilterChanged);
    m_spectralFilterOptionsChanged = std::move(other.m_spectralFilterOptionsChanged);
    m_backgroundCorrectionChanged = std::move(other.m_backgroundCorrectionChanged);
    m_quantificationSettingsUpdated = std::move(other.m_quantificationSettingsUpdated);
    m_useOptimizedCalibrationChanged = std::move(other.m_useOptimizedCalibrationChanged);
    m_measureFitRequested = std::move(other.m_measureFitRequested);
    m_spectrumCalibrationChanged = std::move(other.m_spectrumCalibrationChanged);
    m_calibratedFitChanged = std::move(other.m_calibratedFitChanged);
    // This frees the old cell of this model. The signal whose slot pointed to that cell was
    // replaced a few lines above, so the order of the two assignments matters.
    m_logTarget = std::move(other.m_logTarget);
    if (m_logTarget)
        *m_logTarget = this;
    if (Presenter())
        Attach();
    return *this;
}

QuantificationOptionsModel::~QuantificationOptionsModel()
{
    // A model that has been moved from arrives here with an attachment that was already detached,
    // so Detach has to accept it a second time.
    QuantificationOptionsDetail::OptionsSource::Detach(m_attachment);
}

void QuantificationOptionsModel::Attach()
{
    // The attachment is tied to the address of this object, which is why construction and both
    // moves come through here.
    m_attachment = QuantificationOptionsDetail::OptionsSource::Attach(*m_worker, *this);
}

void QuantificationOptionsModel::ConnectLogSlot()
{
    // The slot reaches the model through a cell on the heap instead of capturing this, which would
    // go stale on a move. The raw pointer to the cell stays good for as long as m_logTarget, or
    // the model it is moved to, owns the cell.
    m_logTarget = std::make_unique<const QuantificationOptionsModel*>(this);
    const QuantificationOptionsModel* const* target = m_logTarget.get();
    m_spectrumCalibrationChanged.connect([target](const Imaging::Fit& fit) { (*target)->LogFit(fit); });
}

// ---------------------------------------------------------------------------------------------
// The whole record

bool QuantificationOptionsModel::Compare(const Options& o) const
{
    // Decides what counts as a difference from the defaults. The image filter, the quantification
    // mode, the read-only flag and the contents of both window lists are left out, so changing one
    // of them alone does not alter the default mark. A new option that should affect the mark has
    // to be added to this comparison.
    const Options& a = m_options;
    const bool equal = a.backgroundMethod == o.backgroundMethod &&
                       a.bgMethodModeledUseWindows == o.bgMethodModeledUseWindows &&
                       a.multiPolynomialBackgroundOrder == o.multiPolynomialBackgroundOrder &&
                       a.absorptionCorrection == o.absorptionCorrection &&
                       a.ionizationCrossSectionModel == o.ionizationCrossSectionModel &&
                       a.spectralFilterUsed == o.spectralFilterUsed && a.spectralFilter == o.spectralFilter &&
                       a.useOptimizedCalibration == o.useOptimizedCalibration &&
                       a.usingUserBackgroundWindows == o.usingUserBackgroundWindows;
    if (!equal)
        return false;
    // Both switches are known to be equal here, so testing one is enough. While calibration is off
    // the fits may differ: records with gains of 1.00 and 1.02 still compare as equal, but with
    // the switch on they do not.
    return !a.useOptimizedCalibration || a.fit == o.fit;
}

bool QuantificationOptionsModel::Compare(const QuantificationOptionsModel& other) const
{
    return Compare(other.m_options);
}

bool QuantificationOptionsModel::CompareOptionsToDefault() const
{
    // The defaults depend on the settings type, and they are built afresh for each comparison.
    return Compare(Types::CreateDefaultQuantificationOptions(m_settingsType));
}

void QuantificationOptionsModel::SetDefault(bool isDefault)
{
    if (isDefault == m_isDefault)
        return;
    m_isDefault = isDefault;
    View().SetDefault(isDefault);
}

void QuantificationOptionsModel::SetReadOnly(bool readOnly)
{
    if (readOnly == m_options.readOnly)
        return;
    // The flag is stored and shown, nothing more: the setters in this file change values whether
    // it is set or not. It takes no part in Compare, so the default mark needs no refresh.
    m_options.readOnly = readOnly;
    View().SetReadOnly(readOnly);
}

void QuantificationOptionsModel::RefreshDefault()
{
    SetDefault(CompareOptionsToDefault());
}

// Applies the background, absorption, cross-section and calibration parts of a record. The
// spectral filter, image filter, quantification mode and read-only flag are left alone; callers
// that want the filters too apply them separately. Because the work goes through the single
// setters, unchanged parts stay quiet, but m_quantificationSettingsUpdated is fired once at the
// end even if nothing differed.
void QuantificationOptionsModel::SetQuantificationSettings(const Options& source)
{
    // User windows "in use" must exist: such a record is refused before anything is applied.
    if (source.usingUserBackgroundWindows && !source.userBackgroundWindows)
        Exception::ThrowBadOptionalAccess();

    // Each method's setter writes its own parameter alone, so the parameters of the other methods
    // are stored beforehand. They must be in place first, because the setter compares the record
    // with the defaults and sends the polynomial order and the window switch to listeners. A
    // method outside the three cases leaves the background as it was.
    switch (source.backgroundMethod)
    {
    case QuantificationOptionsDetail::kNoBackground:
        m_options.multiPolynomialBackgroundOrder = source.multiPolynomialBackgroundOrder;
        m_options.bgMethodModeledUseWindows = source.bgMethodModeledUseWindows;
        DisableBackgroundCorrection();
        break;
    case QuantificationOptionsDetail::kModeledBackground:
        m_options.multiPolynomialBackgroundOrder = source.multiPolynomialBackgroundOrder;
        SetBgMethodModeled(source.bgMethodModeledUseWindows);
        break;
    case QuantificationOptionsDetail::kPolynomialBackground:
        m_options.bgMethodModeledUseWindows = source.bgMethodModeledUseWindows;
        SetBgMethodMultiPolynomial(source.multiPolynomialBackgroundOrder);
        break;
    default:
        break;
    }
    // The switch goes first, since the window setters below report a new list just when that list
    // is the one in use. If it turns on while no user windows are stored, the suggested ones are
    // filled in for the moment and then replaced by those of the source.
    UpdateUsingManualWindows(source.usingUserBackgroundWindows);
    if (source.usingUserBackgroundWindows)
    {
        SetUserBackgroundWindows(*source.userBackgroundWindows);
    }
    else
    {
        SetSuggestedBackgroundWindows(source.suggestedBackgroundWindows);
        // Cleared after the switch has gone off: as long as it is on, GetBackgroundWindows needs a
        // stored user list.
        m_options.userBackgroundWindows.reset();
    }
    SetAbsorptionCorrection(source.absorptionCorrection);
    SetIonizationCrossSectionModel(source.ionizationCrossSectionModel);
    // The fit goes in before the switch. Turning the switch on with an identity fit asks for a
    // measurement, which would be needless if the source brings a measured fit that is simply not
    // stored yet.
    ApplyFit(source.fit);
    SetUseOptimizedCalibration(source.useOptimizedCalibration);
    m_quantificationSettingsUpdated();
}

// Brings back the default filters and quantification settings; the quantification mode and the
// read-only flag stay as they are. The mark is then set outright instead of by comparison.
void QuantificationOptionsModel::RestoreDefaults()
{
    const Options defaults = Types::CreateDefaultQuantificationOptions(m_settingsType);
    SetSpectralFilterSettings(defaults);
    SetQuantificationSettings(defaults);
    SetupImageFilter(defaults.imageFilter);
    SetDefault(true);
}

void QuantificationOptionsModel::CopySettingsFrom(const QuantificationOptionsModel& other)
{
    // A copy, because other may be this very model, and because the setters run listeners that
    // could change the other record halfway through.
    const Options copy = other.m_options;
    SetQuantificationSettings(copy);
    SetSpectralFilterSettings(copy);
    SetupImageFilter(copy.imageFilter);
}

void QuantificationOptionsModel::CopyQuantificationSettings(const QuantificationOptionsModel& other)
{
    const Options copy = other.m_options;
    SetQuantificationSettings(copy);
}

// Puts the quantification settings at their defaults and locks the view. The spectral filter is
// switched off but its parameters are kept, and the image filter is not touched. SetProcessingMode
// lifts the lock again without bringing back the values that were replaced here.
void QuantificationOptionsModel::SetAcquisitionMode()
{
    const Options defaults = Types::CreateDefaultQuantificationOptions(m_settingsType);
    if (m_options.spectralFilterUsed)
    {
        View().SetSpectralFilter(false, m_options.spectralFilter);
        UseSpectralFilterChanged(false);
    }
    SetQuantificationSettings(defaults);
    SetReadOnly(true);
}

void QuantificationOptionsModel::SetProcessingMode()
{
    SetReadOnly(false);
}

// ---------------------------------------------------------------------------------------------
// Background

bool QuantificationOptionsModel::BackgroundWindowsEnabled() const
{
    // The polynomial method works with windows in every case, the modeled one when its own switch
    // says so, and no correction uses none.
    return m_options.backgroundMethod == QuantificationOptionsDetail::kPolynomialBackground ||
           (m_options.backgroundMethod == QuantificationOptionsDetail::kModeledBackground && m_options.bgMethodModeledUseWindows);
}

// The windows in force now: an empty list when the method uses none, otherwise the user list or
// the suggested list according to the switch. While the switch is on, a user list must exist;
// UpdateUsingManualWindows and SetQuantificationSettings see to that when they turn it on.
QuantificationOptionsModel::Windows QuantificationOptionsModel::GetBackgroundWindows() const
{
    if (!BackgroundWindowsEnabled())
        return {};
    if (m_options.usingUserBackgroundWindows)
        return Exception::CheckedValue(m_options.userBackgroundWindows);
    return m_options.suggestedBackgroundWindows;
}

void QuantificationOptionsModel::NotifyBackground()
{
    // Sends the complete background state in one call, including the parameter of a method that is
    // not chosen. Call it after the fields are stored, as it reads them from the record.
    m_backgroundCorrectionChanged(m_options.backgroundMethod, m_options.bgMethodModeledUseWindows,
                                  GetBackgroundWindows(), m_options.multiPolynomialBackgroundOrder);
}

void QuantificationOptionsModel::SetBackgroundMethod(BackgroundMethodType method)
{
    // A bare store: no signal, no view call and no refresh of the default mark, unlike the three
    // methods below that choose a background method.
    m_options.backgroundMethod = method;
}

void QuantificationOptionsModel::SetBgMethodModeled(bool useWindows)
{
    if (m_options.backgroundMethod == QuantificationOptionsDetail::kModeledBackground && m_options.bgMethodModeledUseWindows == useWindows)
        return;
    // Read before the method changes, to tell whether windows come into play or drop out. From no
    // correction to modeled with windows the answer goes from false to true, and listeners get the
    // list. From polynomial to modeled without windows it goes from true to false, and they get an
    // empty list. From polynomial to modeled with windows it stays true, so the list is not sent
    // through m_activeBackgroundWindowsChanged.
    const bool wereEnabled = BackgroundWindowsEnabled();
    m_options.backgroundMethod = QuantificationOptionsDetail::kModeledBackground;
    m_options.bgMethodModeledUseWindows = useWindows;
    m_bgMethodModeledSet(useWindows);
    View().SetBgMethodModeled(useWindows);
    RefreshDefault();
    if (BackgroundWindowsEnabled() != wereEnabled)
    {
        m_quantificationSettingsChanged();
        m_activeBackgroundWindowsChanged(GetBackgroundWindows());
    }
    NotifyBackground();
}

void QuantificationOptionsModel::SetBgMethodMultiPolynomial(int order)
{
    if (m_options.backgroundMethod == QuantificationOptionsDetail::kPolynomialBackground && m_options.multiPolynomialBackgroundOrder == order)
        return;
    const bool wereEnabled = BackgroundWindowsEnabled();
    m_options.backgroundMethod = QuantificationOptionsDetail::kPolynomialBackground;
    m_options.multiPolynomialBackgroundOrder = order;
    m_bgMethodMultiPolynomialSet(order);
    View().SetBgMethodMultiPolynomial(order);
    RefreshDefault();
    // The polynomial method uses windows, so they can come into play here but not drop out.
    // Raising the order from 2 to 3 within this method leaves the windows signal quiet, while the
    // order signal, the view and NotifyBackground still get the new order.
    if (!wereEnabled)
    {
        m_quantificationSettingsChanged();
        m_activeBackgroundWindowsChanged(GetBackgroundWindows());
    }
    NotifyBackground();
}

void QuantificationOptionsModel::DisableBackgroundCorrection()
{
    if (m_options.backgroundMethod == QuantificationOptionsDetail::kNoBackground)
        return;
    m_options.backgroundMethod = QuantificationOptionsDetail::kNoBackground;
    View().DisableBackgroundCorrection();
    RefreshDefault();
    // With no method chosen the windows are off, so listeners of this signal receive an empty
    // list.
    NotifyBackground();
}

void QuantificationOptionsModel::SetSuggestedBackgroundWindows(const Windows& windows)
{
    if (windows == m_options.suggestedBackgroundWindows)
        return;
    m_options.suggestedBackgroundWindows = windows;
    // Suggestions are stored even when they are not in use, ready for a later change of method or
    // switch, but reported just when they are the list in force. The default mark is not
    // refreshed, since Compare ignores the contents of the lists.
    if (BackgroundWindowsEnabled() && !m_options.usingUserBackgroundWindows)
    {
        m_quantificationSettingsChanged();
        m_activeBackgroundWindowsChanged(windows);
        NotifyBackground();
    }
}

void QuantificationOptionsModel::SetUserBackgroundWindows(const Windows& windows)
{
    // A missing user list differs from an empty one, so the first empty list given is still
    // stored.
    if (m_options.userBackgroundWindows && *m_options.userBackgroundWindows == windows)
        return;
    m_options.userBackgroundWindows = windows;
    if (BackgroundWindowsEnabled() && m_options.usingUserBackgroundWindows)
    {
        m_quantificationSettingsChanged();
        m_activeBackgroundWindowsChanged(windows);
        NotifyBackground();
    }
}

void QuantificationOptionsModel::ResetUserBackgroundWindows()
{
    // Drops the list without a report. It belongs to a state where the user windows are not in
    // use, because GetBackgroundWindows reads this list while they are.
    m_options.userBackgroundWindows.reset();
}

void QuantificationOptionsModel::UpdateUsingManualWindows(bool useUser)
{
    if (useUser == m_options.usingUserBackgroundWindows)
        return;
    // Taken by value before the switch flips, so that the lists in force before and after can be
    // compared.
    const Windows before = GetBackgroundWindows();
    m_options.usingUserBackgroundWindows = useUser;
    // The first switch to user windows starts from a copy of the suggested ones. Both lists are
    // then equal, so listeners hear of the switch but not of new windows. Later suggestions do not
    // alter the copy. Switching back keeps the user list, and it is used again the next time.
    if (useUser && !m_options.userBackgroundWindows)
        m_options.userBackgroundWindows = m_options.suggestedBackgroundWindows;
    m_usingUserBackgroundWindowsChanged(useUser);
    View().SetUsingManualWindows(useUser);
    if (BackgroundWindowsEnabled())
    {
        const Windows after = GetBackgroundWindows();
        if (after != before)
        {
            m_quantificationSettingsChanged();
            m_activeBackgroundWindowsChanged(after);
            NotifyBackground();
        }
    }
}

void QuantificationOptionsModel::SetUseManualWindows(bool useUser)
{
    UpdateUsingManualWindows(useUser);
    // The switch between the two lists is part of Compare, so the default mark may change with it.
    RefreshDefault();
}

// ---------------------------------------------------------------------------------------------
// Absorption and cross-section model

DataProcessing::AbsorptionCorrectionSettings QuantificationOptionsModel::GetAbsorptionCorrectionSettings() const
{
    const auto& a = m_options.absorptionCorrection;
    // Translates the record into what the calculation gets, with 0.0 for a value whose switch is
    // off. With correction on, thickness 50, and a density of 3 whose switch is off, the result is
    // type 2, thickness 50 and density 0. With correction off the type is 1 and the thickness 0,
    // whatever is stored; the density follows its own switch in both cases.
    DataProcessing::AbsorptionCorrectionSettings settings;
    settings.type = a.use ? 2 : 1;
    settings.sampleThickness = a.use ? a.sampleThickness : 0.0;
    settings.sampleDensity = a.useSampleDensity ? a.sampleDensity : 0.0;
    return settings;
}

void QuantificationOptionsModel::NotifyAbsorption()
{
    m_quantificationSettingsChanged();
    m_absorptionCorrectionSettingsChanged(GetAbsorptionCorrectionSettings());
}

void QuantificationOptionsModel::SetAbsorptionCorrection(const Options::AbsorptionCorrection& value)
{
    // The derived settings are compared, not the raw records. If correction is off and the
    // thickness goes from 50 to 80, both sides give type 1 and thickness 0: the new value is
    // stored and shown, but no recalculation is signalled.
    const auto before = GetAbsorptionCorrectionSettings();
    m_options.absorptionCorrection = value;
    View().SetAbsorptionCorrection(m_options.absorptionCorrection);
    const auto after = GetAbsorptionCorrectionSettings();
    if (after != before)
    {
        m_quantificationSettingsChanged();
        m_absorptionCorrectionSettingsChanged(after);
    }
}

void QuantificationOptionsModel::SetUseAbsorptionCorrection(bool use)
{
    auto& a = m_options.absorptionCorrection;
    if (use == a.use)
        return;
    a.use = use;
    View().SetAbsorptionCorrection(a);
    RefreshDefault();
    // No condition is needed, as flipping this switch changes the derived type between 1 and 2.
    NotifyAbsorption();
}

void QuantificationOptionsModel::SetSampleThickness(double thickness)
{
    auto& a = m_options.absorptionCorrection;
    if (thickness == a.sampleThickness)
        return;
    a.sampleThickness = thickness;
    // An unused thickness has no effect on results, so it is not signalled. The view and the
    // default mark are updated either way, since the raw value is shown and is part of Compare.
    if (a.use)
        NotifyAbsorption();
    View().SetAbsorptionCorrection(a);
    RefreshDefault();
}

void QuantificationOptionsModel::SetUseSampleDensity(bool use)
{
    auto& a = m_options.absorptionCorrection;
    if (use == a.useSampleDensity)
        return;
    a.useSampleDensity = use;
    if (a.use)
        NotifyAbsorption();
    View().SetAbsorptionCorrection(a);
    RefreshDefault();
}

void QuantificationOptionsModel::SetSampleDensity(double density)
{
    auto& a = m_options.absorptionCorrection;
    if (density == a.sampleDensity)
        return;
    a.sampleDensity = density;
    // A density counts when both the correction and its own switch are on; otherwise it is kept
    // for later without a signal.
    if (a.use && a.useSampleDensity)
        NotifyAbsorption();
    View().SetAbsorptionCorrection(a);
    RefreshDefault();
}

void QuantificationOptionsModel::SetIonizationCrossSectionModel(CrossSectionModel model)
{
    if (model == m_options.ionizationCrossSectionModel)
        return;
    m_options.ionizationCrossSectionModel = model;
    // The general signal comes before the specific one, as it does for the windows, the absorption
    // and the spectral filter. A listener of both hears the general one first, when the new value
    // is already stored.
    m_quantificationSettingsChanged();
    m_ionizationCrossSectionModel(model);
    View().SetIonizationCrossSectionModel(model);
    RefreshDefault();
}

// ---------------------------------------------------------------------------------------------
// Image filter (takes no part in the default comparison)

void QuantificationOptionsModel::ImageFilterUseChanged(bool used)
{
    // The image filter methods come in pairs. Those whose names end in Changed store and signal
    // without calling the view; those that begin with Use or Set wrap them and then send the
    // stored filter to the view as well.
    if (used == m_options.imageFilter.used)
        return;
    RefreshDefault();
    m_options.imageFilter.used = used;
    m_usingImageFilterChanged(used);
}

void QuantificationOptionsModel::ImageFilterChanged(Types::ImageFilter filter)
{
    if (filter == m_options.imageFilter.type)
        return;
    m_options.imageFilter.type = filter;
    m_imageFilterChanged(m_options.imageFilter);
}

namespace QuantificationOptionsDetail {
// Stores a parameter of the image filter; the filter is reported only when its kind uses it.
template <class Fire>
void StoreFilterParameter(double& stored, double value, bool kindUsesIt, Fire&& fire)
{
    // A value for a kind that is not selected is kept quietly and takes effect once that kind is
    // chosen. Setting the kernel size to 5 while kind 1 is selected stores 5 and reports nothing;
    // with kind 2 selected it is reported.
    if (value == stored)
        return;
    stored = value;
    if (kindUsesIt)
        fire();
}
} // namespace QuantificationOptionsDetail

void QuantificationOptionsModel::KernelFilterSizeChanged(double size)
{
    auto& f = m_options.imageFilter;
    // Which kind reads which parameter is fixed by these conditions: kind 1 the sigma, kind 2 the
    // size, kind 3 the radial frequency and edge. SetupImageFilter repeats the same table in its
    // switch, so the two have to be changed together.
    QuantificationOptionsDetail::StoreFilterParameter(f.kernelSize, size, f.type == Types::ImageFilter{2}, [&] { m_imageFilterChanged(f); });
}

void QuantificationOptionsModel::KernelFilterSigmaChanged(double sigma)
{
    auto& f = m_options.imageFilter;
    QuantificationOptionsDetail::StoreFilterParameter(f.kernelSigma, sigma, f.type == Types::ImageFilter{1}, [&] { m_imageFilterChanged(f); });
}

void QuantificationOptionsModel::RadialFilterFrequencyChanged(double frequency)
{
    auto& f = m_options.imageFilter;
    QuantificationOptionsDetail::StoreFilterParameter(f.radialFrequency, frequency, f.type == Types::ImageFilter{3},
                         [&] { m_imageFilterChanged(f); });
}

void QuantificationOptionsModel::RadialFilterEdgeChanged(double edge)
{
    auto& f = m_options.imageFilter;
    QuantificationOptionsDetail::StoreFilterParameter(f.radialEdge, edge, f.type == Types::ImageFilter{3}, [&] { m_imageFilterChanged(f); });
}

void QuantificationOptionsModel::UseImageFilter(bool used)
{
    // The inner method makes the same test but does not tell its caller the outcome, so it is
    // repeated here to spare the view a call without a change.
    if (used == m_options.imageFilter.used)
        return;
    ImageFilterUseChanged(used);
    View().SetImageFilter(m_options.imageFilter);
}

void QuantificationOptionsModel::SetImageFilter(Types::ImageFilter filter)
{
    if (filter == m_options.imageFilter.type)
        return;
    ImageFilterChanged(filter);
    View().SetImageFilter(m_options.imageFilter);
}

void QuantificationOptionsModel::SetKernelFilterSize(double size)
{
    if (size == m_options.imageFilter.kernelSize)
        return;
    KernelFilterSizeChanged(size);
    View().SetImageFilter(m_options.imageFilter);
}

void QuantificationOptionsModel::SetKernelFilterSigma(double sigma)
{
    if (sigma == m_options.imageFilter.kernelSigma)
        return;
    KernelFilterSigmaChanged(sigma);
    View().SetImageFilter(m_options.imageFilter);
}

void QuantificationOptionsModel::SetRadialFilterFrequency(double frequency)
{
    if (frequency == m_options.imageFilter.radialFrequency)
        return;
    RadialFilterFrequencyChanged(frequency);
    View().SetImageFilter(m_options.imageFilter);
}

void QuantificationOptionsModel::SetRadialFilterEdge(double edge)
{
    if (edge == m_options.imageFilter.radialEdge)
        return;
    RadialFilterEdgeChanged(edge);
    View().SetImageFilter(m_options.imageFilter);
}

void QuantificationOptionsModel::SetupImageFilter(const Options::ImageFilter& filter)
{
    // A reference to the live record, not a copy. The new filter is therefore stored at the very
    // end: stored earlier, it would make the comparisons below find no difference, and nothing
    // would be reported.
    const Options::ImageFilter& stored = m_options.imageFilter;
    if (filter == stored)
        return;
    // A filter of a kind that is not available is ignored as a whole, including its used switch.
    if (!m_availableImageFilters.count(filter.type))
        return;
    View().SetImageFilter(filter);
    if (filter.used != stored.used)
        m_usingImageFilterChanged(filter.used);
    const bool kindChanged = filter.type != stored.type;
    bool report = false;
    // Reports a parameter just when the new kind reads it. With kind 1 kept, a sigma going from
    // 1.0 to 1.5 is reported, while a size going from 3 to 5 is stored and shown without a signal.
    // A change of kind is reported for the three known kinds regardless of the parameters.
    switch (static_cast<int>(filter.type))
    {
    case 1:
        report = kindChanged || filter.kernelSigma != stored.kernelSigma;
        break;
    case 2:
        report = kindChanged || filter.kernelSize != stored.kernelSize;
        break;
    case 3:
        report = kindChanged || filter.radialFrequency != stored.radialFrequency || filter.radialEdge != stored.radialEdge;
        break;
    default:
        break;
    }
    if (report)
        m_imageFilterChanged(filter);
    m_options.imageFilter = filter;
}

void QuantificationOptionsModel::SetImageFilterSettings(const Options& options)
{
    SetupImageFilter(options.imageFilter);
}

void QuantificationOptionsModel::SetAvailableImageFilters(const std::set<Types::ImageFilter>& filters)
{
    if (filters == m_availableImageFilters)
        return;
    // An empty set is refused, because the fallback below takes the first element of the set.
    if (filters.empty())
        throw std::invalid_argument("SetAvailableImageFilters: no image filter given");
    // A selected kind that is no longer offered is switched off and replaced by the lowest one
    // offered. With kind 3 selected and {1, 2} given, kind 1 is selected with the filter not in
    // use. The stored parameters are kept.
    if (!filters.count(m_options.imageFilter.type))
    {
        m_options.imageFilter.used = false;
        const Types::ImageFilter smallest = *filters.begin();
        if (smallest != m_options.imageFilter.type)
        {
            ImageFilterChanged(smallest);
            View().SetImageFilter(m_options.imageFilter);
        }
    }
    m_availableImageFilters = filters;
    View().SetAvailableImageFilters(filters);
}

// ---------------------------------------------------------------------------------------------
// Spectral filter and quantification mode

void QuantificationOptionsModel::UseSpectralFilterChanged(bool used)
{
    // Leaves the view alone: the callers in this file tell the view themselves before they come
    // here.
    if (used == m_options.spectralFilterUsed)
        return;
    m_options.spectralFilterUsed = used;
    m_quantificationSettingsChanged();
    m_usingSpectralFilterChanged(used);
    RefreshDefault();
}

// The common end of every change to the spectral filter parameters. Store the new value first,
// because the signal sends the filter from the record. Unlike the image filter, the spectral
// filter takes part in Compare, hence the refresh.
void QuantificationOptionsModel::UpdateSpectralFilterOptions()
{
    m_quantificationSettingsChanged();
    m_spectralFilterOptionsChanged(m_options.spectralFilter);
    RefreshDefault();
}

void QuantificationOptionsModel::SpectralFilterChanged(Types::SpectralFilter filter)
{
    if (filter == m_options.spectralFilter.type)
        return;
    m_options.spectralFilter.type = filter;
    UpdateSpectralFilterOptions();
}

void QuantificationOptionsModel::SpectralFilterSigmaChanged(double sigma)
{
    if (sigma == m_options.spectralFilter.sigma)
        return;
    m_options.spectralFilter.sigma = sigma;
    UpdateSpectralFilterOptions();
}

void QuantificationOptionsModel::SpectralFilterSizeChanged(double size)
{
    if (size == m_options.spectralFilter.size)
        return;
    m_options.spectralFilter.size = size;
    UpdateSpectralFilterOptions();
}

void QuantificationOptionsModel::UseSpectralFilter(bool used)
{
    if (used == m_options.spectralFilterUsed)
        return;
    View().SetSpectralFilter(used, m_options.spectralFilter);
    UseSpectralFilterChanged(used);
}

// Applies switch and parameters together. The parameters are not compared with the stored ones, so
// even a call with equal values signals the options again.
void QuantificationOptionsModel::SetupSpectralFilter(bool used, Types::SpectralFilterOptions options)
{
    View().SetSpectralFilter(used, options);
    UseSpectralFilterChanged(used);
    m_options.spectralFilter = options;
    UpdateSpectralFilterOptions();
}

void QuantificationOptionsModel::SetSpectralFilterSettings(const Options& options)
{
    // In mode 0 the spectral filter is held off, so a record that asks for it is applied with the
    // switch off. With mode 0 and used = true given, the view and the listeners see false, while
    // the filter's type, sigma and size are still taken over. SpectrumProfile settings follow the
    // record in any mode.
    const bool coupled = m_options.quantificationMode == QuantificationOptionsDetail::kNotQuantifying &&
                         m_settingsType != Types::QuantificationSettingsType::SpectrumProfile;
    const bool used = coupled ? false : options.spectralFilterUsed;
    View().SetSpectralFilter(used, options.spectralFilter);
    UseSpectralFilterChanged(used);
    m_options.spectralFilter = options.spectralFilter;
    UpdateSpectralFilterOptions();
}

// Returns false when the mode is already set, which lets SetQuantificationMode skip its own steps.
// It does not tell the view about the mode; that is left to the caller.
bool QuantificationOptionsModel::UpdateQuantificationMode(Types::QuantificationMode mode)
{
    if (mode == m_options.quantificationMode)
        return false;
    m_options.quantificationMode = mode;
    // Leaving mode 0 brings back the switch saved on entering it, once: a later change between
    // two other modes leaves the user's choice alone.
    if (m_savedSpectralFilterUsed && mode != QuantificationOptionsDetail::kNotQuantifying &&
        m_settingsType != Types::QuantificationSettingsType::SpectrumProfile)
    {
        // The saved switch is used up even if the filter was turned on again meanwhile. Going from
        // mode 1 with the filter on to mode 0 saves true and turns it off; going on to mode 2
        // turns it on and clears the saved value; a later step to mode 3 leaves the filter as the
        // user set it.
        m_savedSpectralFilterUsed = false;
        if (!m_options.spectralFilterUsed)
        {
            View().SetSpectralFilter(true, m_options.spectralFilter);
            UseSpectralFilterChanged(true);
        }
    }
    m_quantificationSettingsChanged();
    m_quantificationModeChanged(mode);
    RefreshDefault();
    return true;
}

void QuantificationOptionsModel::SetQuantificationMode(Types::QuantificationMode mode)
{
    if (!UpdateQuantificationMode(mode))
        return;
    if (mode == QuantificationOptionsDetail::kNotQuantifying && m_settingsType != Types::QuantificationSettingsType::SpectrumProfile)
    {
        // Still the user's choice at this point, since UpdateQuantificationMode does not touch the
        // filter on the way into mode 0. It has to be saved before the filter is switched off just
        // below.
        m_savedSpectralFilterUsed = m_options.spectralFilterUsed;
        if (m_savedSpectralFilterUsed)
        {
            View().SetSpectralFilter(false, m_options.spectralFilter);
            UseSpectralFilterChanged(false);
        }
    }
    View().SetQuantificationMode(mode);
}

void QuantificationOptionsModel::SetUseQuantificationMode(Types::QuantificationMode mode)
{
    SetQuantificationMode(mode);
}

void QuantificationOptionsModel::SetAvailableQuantificationModes(const std::set<Types::QuantificationMode>& modes)
{
    if (modes == m_availableQuantificationModes)
        return;
    m_availableQuantificationModes = modes;
    // The current mode stays selected even if the new set lacks it; the view receives both and can
    // show them together.
    View().SetAvailableQuantificationModes(modes, m_options.quantificationMode);
}

// ---------------------------------------------------------------------------------------------
// Calibration fit

Imaging::Fit QuantificationOptionsModel::GetFit(bool optimized) const
{
    // The fit in effect for a given position of the switch: the stored one, or a
    // default-constructed Fit when calibration is not optimized.
    return optimized ? m_options.fit : Imaging::Fit();
}

void QuantificationOptionsModel::ApplyFit(const Imaging::Fit& fit)
{
    if (fit == m_options.fit)
        return;
    m_options.fit = fit;
    // A new stored fit is announced in any case, but the spectrum calibration changes with it just
    // while the switch is on. With the switch off the fit waits in the record until
    // UseOptimizedCalibrationChanged puts it into effect.
    m_calibratedFitChanged(fit);
    if (m_options.useOptimizedCalibration)
        m_spectrumCalibrationChanged(fit);
    RefreshDefault();
}

void QuantificationOptionsModel::SetOptimizedFit(Imaging::Fit fit)
{
    ApplyFit(fit);
}

void QuantificationOptionsModel::SetUseOptimizedCalibration(bool use)
{
    if (use == m_options.useOptimizedCalibration)
        return;
    UseOptimizedCalibrationChanged(use);
    View().SetUseOptimizedCalibration(use);
}

void QuantificationOptionsModel::UseOptimizedCalibrationChanged(bool use)
{
    if (use == m_options.useOptimizedCalibration)
        return;
    // An identity fit brings no correction, so a measurement is asked for first. A listener may
    // answer at once through SetOptimizedFit: the switch is still stored as off, so ApplyFit
    // stores the fit without reporting a new spectrum calibration, and the code below reads it and
    // reports it once. If the answer comes later, the switch is on and ApplyFit reports it itself.
    if (use && m_options.fit.IsIdentity())
        MeasureFitRequested();
    const Imaging::Fit before = GetFit(m_options.useOptimizedCalibration);
    const Imaging::Fit after = GetFit(use);
    // Stored before the signals, so that listeners, LogFit among them, read the new position of
    // the switch.
    m_options.useOptimizedCalibration = use;
    m_useOptimizedCalibrationChanged(use);
    // If the stored fit equals a default-constructed one, the switch has no effect on the spectrum
    // and no new calibration is reported.
    if (before != after)
        m_spectrumCalibrationChanged(after);
    m_quantificationSettingsChanged();
    RefreshDefault();
}

void QuantificationOptionsModel::MeasureFitRequested()
{
    m_measureFitRequested();
}

// Runs through the slot made in ConnectLogSlot each time a spectrum calibration is signalled. It
// logs the fit passed in, which is the default one when the switch has just been turned off, next
// to the switch position from the record.
void QuantificationOptionsModel::LogFit(const Imaging::Fit& fit) const
{
    BOOST_LOG_SEV(ExperimentLogger(), Logger::info)
        << "Spectrum calibration fit: SettingsType="
        << Conversion::String::ToUtf8(Types::QuantificationSettingsTypeName(m_settingsType))
        << ", useOptimized=" << (m_options.useOptimizedCalibration ? 1 : 0) << ", delta=" << fit.delta
        << ", gain=" << fit.gain << ", noiseFactor=" << fit.noiseFactor;
}

// ---------------------------------------------------------------------------------------------
// Signals

#define QYR_OPTIONS_CONNECT(Name, Member, ...)                                                           \
    fastsignals::connection QuantificationOptionsModel::Name(Slot<__VA_ARGS__> slot)                    \
    {                                                                                                     \
        return Member.connect(std::move(slot));                                                           \
    }

// Each line below becomes one Connect method that hands the slot to its signal and returns the
// connection. The arguments after the member are the slot's parameter types and must match those
// of the signal; with none given the slot takes no arguments. A new signal needs a line here and a
// place in both the move constructor and the move assignment, or its listeners are lost when the
// model moves.
QYR_OPTIONS_CONNECT(ConnectQuantificationModeChangedSignal, m_quantificationModeChanged, const Types::QuantificationMode&)
QYR_OPTIONS_CONNECT(ConnectQuantificationSettingsChanged, m_quantificationSettingsChanged)
QYR_OPTIONS_CONNECT(ConnectBgMethodModeledSet, m_bgMethodModeledSet, const bool&)
QYR_OPTIONS_CONNECT(ConnectBgMethodMultiPolynomialSet, m_bgMethodMultiPolynomialSet, const int&)
QYR_OPTIONS_CONNECT(ConnectUsingUserBackgroundWindowsChanged, m_usingUserBackgroundWindowsChanged, const bool&)
QYR_OPTIONS_CONNECT(ConnectActiveBackgroundWindowsChanged, m_activeBackgroundWindowsChanged, const Windows&)
QYR_OPTIONS_CONNECT(ConnectAbsorptionCorrectionSettingsChanged, m_absorptionCorrectionSettingsChanged,
                    const DataProcessing::AbsorptionCorrectionSettings&)
QYR_OPTIONS_CONNECT(ConnectIonizationCrossSectionModel, m_ionizationCrossSectionModel, const CrossSectionModel&)
QYR_OPTIONS_CONNECT(ConnectImageFilterChanged, m_imageFilterChanged, const Options::ImageFilter&)
QYR_OPTIONS_CONNECT(ConnectUsingImageFilterChanged, m_usingImageFilterChanged, const bool&)
QYR_OPTIONS_CONNECT(ConnectUsingSpectralFilterChanged, m_usingSpectralFilterChanged, const bool&)
QYR_OPTIONS_CONNECT(ConnectSpectralFilterOptionsChanged, m_spectralFilterOptionsChanged,
                    const Types::SpectralFilterOptions&)
QYR_OPTIONS_CONNECT(ConnectBackgroundCorrectionChanged, m_backgroundCorrectionChanged, const BackgroundMethodType&,
                    const bool&, const Windows&, const int&)
QYR_OPTIONS_CONNECT(ConnectQuantificationSettingsUpdated, m_quantificationSettingsUpdated)
QYR_OPTIONS_CONNECT(ConnectUseOptimizedCalibrationChanged, m_useOptimizedCalibrationChanged, const bool&)
QYR_OPTIONS_CONNECT(ConnectMeasureFitRequested, m_measureFitRequested)
QYR_OPTIONS_CONNECT(ConnectSpectrumCalibrationChanged, m_spectrumCalibrationChanged, const Imaging::Fit&)
QYR_OPTIONS_CONNECT(ConnectCalibratedFitChanged, m_calibratedFitChanged, const Imaging::Fit&)

#undef QYR_OPTIONS_CONNECT

} // namespace Qyr::Oskel::DataModel
