/*
 * Joins the parts of one set of quantification settings (periodic table, EDS and EELS element
 * settings, options, element images) and keeps them in step. A selection in the periodic table
 * becomes an image context per element, coloured from the element settings, and a colour changed
 * in an image is written back to them. User requests such as save, load and copy are passed on as
 * signals for listeners to carry out. The quantification state is shared by these paths: changes
 * of selection or settings bring it back to idle, and a cancelled state holds until then. The
 * parts keep a pointer to this object and to its k-factor database, so construction, move and
 * destruction follow a fixed order.
 */
#include "Settings/QuantificationSettingsModel.h"

#include "BrixDatabase/BrixDatabase.h"
#include "Diagnostics/Logger.h"
#include "ExperimentLogger.h"
#include "Settings/Element.h"
#include "SpectralHelpers.h"
#include "Strings/StringConversion.h"

#include <boost/log/sources/record_ostream.hpp>

#include <stdexcept>
#include <utility>

namespace Qyr::Oskel::DataModel {

namespace QuantificationSettingsDetail {
using Source = Threading::ModelSource<Model::IQuantificationSettings>;
constexpr int kSpectrumInfoChannels = 4096;
// Exclusive upper bound for the modes in which a selection change touches EELS images: 0 and 1
// pass, 2 does not. IsEelsQuantificationModeSupported writes the same bound as a literal, so the
// two have to change together.
constexpr int kFirstEelsOnlyMode = 2;

// Alpha is dropped here; SetElementColor puts back a full 255 on the way to the element settings.
Imaging::rgb_type<unsigned char> ToRgb(const QColor& color)
{
    return {static_cast<unsigned char>(color.red()), static_cast<unsigned char>(color.green()),
            static_cast<unsigned char>(color.blue())};
}

// The fallback narrows each wide character by itself, so plain ASCII survives while other
// characters may turn into different bytes. That is enough for a log line but not for opening a
// file.
std::string Narrow(const std::wstring& text)
{
    try {
        return Conversion::String::ToUtf8(text);
    }
    catch (const std::range_error&) {
        // Keeps the log line even for a path that is not valid text.
        return std::string(text.begin(), text.end());
    }
}
} // namespace QuantificationSettingsDetail

// An empty Parts has no periodic table pointer, which the private constructor reads as "start from
// defaults".
QuantificationSettingsModel::QuantificationSettingsModel(SettingsType type, Threading::BackgroundWorker& worker)
    : QuantificationSettingsModel(type, worker, Parts{})
{
}

// Parts only points at the arguments. They live until the delegated constructor returns, and it
// must not keep the pointers.
QuantificationSettingsModel::QuantificationSettingsModel(SettingsType type, const Types::PeriodicTable& periodicTable,
                                                         const Types::EdsElementSettings& eds,
                                                         const Types::EelsElementSettings& eels, const Colors& colors,
                                                         const QuantificationOptionsModel& options,
                                                         Threading::BackgroundWorker& worker)
    : QuantificationSettingsModel(type, worker, Parts{&periodicTable, &eds, &eels, &colors, &options})
{
}

// Without EELS settings no EELS part is made, and the presenter's EELS slot is not touched at all.
QuantificationSettingsModel::QuantificationSettingsModel(SettingsType type, const Types::PeriodicTable& periodicTable,
                                                         const Types::EdsElementSettings& eds, const Colors& colors,
                                                         const QuantificationOptionsModel& options,
                                                         Threading::BackgroundWorker& worker)
    : QuantificationSettingsModel(type, worker, Parts{&periodicTable, &eds, nullptr, &colors, &options})
{
}

// The temporary Colors lives until the delegated call has finished, so the pointer taken to it
// holds for the whole construction.
QuantificationSettingsModel::QuantificationSettingsModel(SettingsType type, const Types::PeriodicTable& periodicTable,
                                                         const Types::EdsElementSettings& eds,
                                                         const QuantificationOptionsModel& options,
                                                         Threading::BackgroundWorker& worker)
    : QuantificationSettingsModel(type, periodicTable, eds, Colors{}, options, worker)
{
}

// No EDS part exists in such a set, so GetEdsElementSettingsModel and GetMaximumAtomicNumber throw
// for it.
QuantificationSettingsModel::QuantificationSettingsModel(SettingsType type, const Types::PeriodicTable& periodicTable,
                                                         const Types::EelsElementSettings& eels, const Colors& colors,
                                                         const QuantificationOptionsModel& options,
                                                         Threading::BackgroundWorker& worker)
    : QuantificationSettingsModel(type, worker, Parts{&periodicTable, nullptr, &eels, &colors, &options})
{
}

// All public constructors end here. A set built from settings must supply the periodic table,
// colours and options together, as these are dereferenced without a further check; EDS and EELS
// may each be null.
QuantificationSettingsModel::QuantificationSettingsModel(SettingsType type, Threading::BackgroundWorker& worker,
                                                         const Parts& parts)
    : Model(std::make_shared<Presenter::QuantificationSettings>(type))
    , m_kfactorDb(std::make_shared<const Imaging::Brix::KfactorDb>(Brix::BrixDatabase::Instance().GetKfactorDb()))
    , m_worker(&worker)
    , m_type(type)
{
    // The periodic table pointer alone tells the two origins apart, since each constructor that
    // takes settings supplies it.
    const bool fromSettings = parts.periodicTable != nullptr;
    const Imaging::Brix::KfactorDb& db = *m_kfactorDb;

    m_periodicTableModel = std::make_unique<PeriodicTableModel>(
        worker, db, fromSettings ? *parts.periodicTable : Types::PeriodicTable{}, this);
    // A default set gets EDS settings and no EELS settings. A set built from settings gets just
    // the parts it was given.
    if (!fromSettings)
        m_edsElementSettingsModel = std::make_unique<EdsElementSettingsModel>(type, worker, db, this);
    else if (parts.eds)
        m_edsElementSettingsModel =
            std::make_unique<EdsElementSettingsModel>(type, worker, db, *parts.eds, *parts.colors, this);
    if (parts.eels)
        m_eelsElementSettingsModel =
            std::make_unique<EelsElementSettingsModel>(worker, db, *parts.eels, *parts.colors, this);
    m_quantificationOptionsModel = fromSettings
                                       ? std::make_unique<QuantificationOptionsModel>(worker, type, *parts.options)
                                       : std::make_unique<QuantificationOptionsModel>(worker, type);
    m_multiImageModel = std::make_unique<MultiImageModel>();
    m_trivaneSettingsModel = std::make_unique<TrivaneSettingsModel>(worker);

    // Kept as a member because a move assignment has to know whether to subscribe again for the
    // parts it takes over.
    m_resetsOnSettingsChange = fromSettings;
    if (m_resetsOnSettingsChange)
        SubscribeToSettingsChanges();

    Attach();
    // If anything below throws, the destructor does not run for this object, so the attachment has
    // to be undone by hand before the exception goes on.
    try {
        auto presenter = Presenter();
        presenter->SetQuantificationOptionsPresenter(m_quantificationOptionsModel->Presenter());
        presenter->SetEdsElementSettingsPresenter(m_edsElementSettingsModel ? m_edsElementSettingsModel->Presenter()
                                                                            : nullptr);
        // Skipped only for a set built from EDS settings without EELS. A default set passes null
        // here; a set with EELS passes that part's presenter.
        if (m_eelsElementSettingsModel || !fromSettings || !parts.eds)
            presenter->SetEelsElementSettingsPresenter(
                m_eelsElementSettingsModel ? m_eelsElementSettingsModel->Presenter() : nullptr);
        presenter->SetTrivaneSettingsPresenter(m_trivaneSettingsModel->Presenter());
        presenter->SetPeriodicTablePresenter(m_periodicTableModel->Presenter());

        // Elements already selected in the given periodic table were never signalled to this
        // model, so their images are added by a direct call.
        if (fromSettings)
            HandleElementsChanged();
        else
            m_periodicTableModel->SetAutoIDEnabled(type == SettingsType::IntegratedSpectrum);
        // Connected last, so that filling in the images above does not come back through the
        // selection and colour handlers.
        ConnectInternalSettings();
    }
    catch (...) {
        QuantificationSettingsDetail::Source::Detach(m_attachment);
        throw;
    }
}

QuantificationSettingsModel::~QuantificationSettingsModel()
{
    // Detached while the members still exist, so a view request does not meet a half-destroyed
    // model.
    QuantificationSettingsDetail::Source::Detach(m_attachment);
}

void QuantificationSettingsModel::Attach()
{
    // Uses the current worker. The move assignment therefore has to take over m_worker before it
    // calls this.
    m_attachment = QuantificationSettingsDetail::Source::Attach(*m_worker, *this);
}

// The order is: cut all links on both sides, drop the own parts, take over the source's, point
// them at this object, then link again. The request and state signals are not assigned, so their
// listeners stay with the object they connected to.
QuantificationSettingsModel& QuantificationSettingsModel::operator=(QuantificationSettingsModel&& source)
{
    // Without this check a self-assignment would destroy the parts and then move from null
    // pointers.
    if (this == &source)
        return *this;
    DisconnectInternalSettings();
    // Both let go of their presenters first: this model attaches itself to the one it takes over,
    // so view requests reach the live object whatever becomes of the source.
    QuantificationSettingsDetail::Source::Detach(m_attachment);
    QuantificationSettingsDetail::Source::Detach(source.m_attachment);
    // The source's slots capture the source's address. The parts move here with their signals, so
    // a slot left connected would go on calling the source.
    source.DisconnectInternalSettings();
    source.m_periodicTableChangedSubscription.disconnect();
    source.m_edsSettingsChangedSubscription.disconnect();
    source.m_optionsChangedSubscription.disconnect();
    // These have to go even when the source is a default set, since in that case nothing below
    // subscribes again.
    m_periodicTableChangedSubscription.disconnect();
    m_edsSettingsChangedSubscription.disconnect();
    m_optionsChangedSubscription.disconnect();

    // This model's own parts go first, last-made first, while the database they refer to lives.
    m_trivaneSettingsModel.reset();
    m_multiImageModel.reset();
    m_quantificationOptionsModel.reset();
    m_eelsElementSettingsModel.reset();
    m_edsElementSettingsModel.reset();
    m_periodicTableModel.reset();

    // Moves just the base part, presenter included; the members of source read below are still
    // intact.
    Model::operator=(std::move(source));
    m_type = source.m_type;
    m_worker = source.m_worker;
    // The parts taken over refer to the source's database: it comes along and outlives them.
    m_kfactorDb = source.m_kfactorDb;
    // From here on the source's part pointers become null, so it must not be used as a working
    // model until it is assigned again.
    m_periodicTableModel = std::move(source.m_periodicTableModel);
    m_edsElementSettingsModel = std::move(source.m_edsElementSettingsModel);
    m_eelsElementSettingsModel = std::move(source.m_eelsElementSettingsModel);
    m_quantificationOptionsModel = std::move(source.m_quantificationOptionsModel);
    m_multiImageModel = std::move(source.m_multiImageModel);
    m_trivaneSettingsModel = std::move(source.m_trivaneSettingsModel);
    m_metadata.Set(source.m_metadata.Get());
    // Resetting on changes of the settings belongs to the parts' origin: a set built from settings
    // keeps doing so in the model that takes its parts over.
    m_resetsOnSettingsChange = source.m_resetsOnSettingsChange;

    // Each element part still holds the source's address from its construction and must be told
    // its new owner before signals are connected.
    m_periodicTableModel->SetQuantificationSettingsModel(this);
    if (m_edsElementSettingsModel)
        m_edsElementSettingsModel->SetQuantificationSettingsModel(this);
    if (m_eelsElementSettingsModel)
        m_eelsElementSettingsModel->SetQuantificationSettingsModel(this);
    if (m_resetsOnSettingsChange)
        SubscribeToSettingsChanges();
    ConnectInternalSettings();
    // A source that had already been moved from may bring no presenter, and then there is nothing
    // to attach to.
    if (Presenter())
        Attach();
    return *this;
}

// Any change in these three parts makes an earlier result out of date, so each resets the state.
// The lambdas capture this, which is why a move has to disconnect them and subscribe anew.
void QuantificationSettingsModel::SubscribeToSettingsChanges()
{
    m_periodicTableChangedSubscription =
        m_periodicTableModel->ConnectPeriodicTableChanged([this] { ResetQuantificationState(); });
    if (m_edsElementSettingsModel)
        m_edsSettingsChangedSubscription =
            m_edsElementSettingsModel->ConnectElementSettingsChanged([this] { ResetQuantificationState(); });
    m_optionsChangedSubscription =
        m_quantificationOptionsModel->ConnectQuantificationSettingsChanged([this] { ResetQuantificationState(); });
}

// The two colour links form a loop: an image colour goes to the EDS settings, whose signal sets
// the image colour again. It comes to rest when one of the parts stays silent about an unchanged
// colour. EELS colour changes are not observed here; they only travel from the image to the
// settings.
void QuantificationSettingsModel::ConnectInternalSettings()
{
    m_elementSelectedSubscription = m_periodicTableModel->ConnectElementSelectedChangedSignal(
        [this](const int& z, const bool& selected) { HandleElementSelectionChanged(z, selected); });
    if (m_edsElementSettingsModel)
        m_edsColorSubscription = m_edsElementSettingsModel->ConnectElementColorChangedSignal(
            [this](const int& z, const QColor& color) { HandleEdsElementColorChanged(z, color); });
    m_multiImageColorSubscription = m_multiImageModel->ConnectColorChangedSignal(
        [this](const Types::ElementalMapId& id, const Imaging::rgb_type<unsigned char>& color) {
            HandleMultiImageColorChanged(id, color);
        });
}

void QuantificationSettingsModel::DisconnectInternalSettings()
{
    m_elementSelectedSubscription.disconnect();
    m_edsColorSubscription.disconnect();
    m_multiImageColorSubscription.disconnect();
}

// --- parts ---

EdsElementSettingsModel& QuantificationSettingsModel::GetEdsElementSettingsModel() const
{
    // Sets built from EELS settings alone end up here; code that handles any set must be ready for
    // the exception.
    if (!m_edsElementSettingsModel)
        throw std::logic_error("QuantificationSettingsModel: this set of settings has no EDS element settings");
    return *m_edsElementSettingsModel;
}

std::uint64_t QuantificationSettingsModel::GetMaximumAtomicNumber() const
{
    return static_cast<std::uint64_t>(GetEdsElementSettingsModel().GetElementSettings().lastAtomicNumber);
}

// Takes ownership, and null removes the part. The old model is destroyed before the presenter gets
// the new sub-presenter. Images of elements already selected are left as they are.
void QuantificationSettingsModel::ReplaceEelsElementSettingsModel(std::unique_ptr<EelsElementSettingsModel> model)
{
    m_eelsElementSettingsModel = std::move(model);
    Presenter()->SetEelsElementSettingsPresenter(m_eelsElementSettingsModel ? m_eelsElementSettingsModel->Presenter()
                                                                            : nullptr);
}

void QuantificationSettingsModel::TakeMetadataFrom(const QuantificationSettingsModel& other)
{
    // Copies the stored value only; unlike SetMetadata it logs nothing and does not update the EDS
    // acquisition info.
    m_metadata.Set(other.m_metadata.Get());
}

// --- requests ---

void QuantificationSettingsModel::Cancel()
{
    // Fires on every call, even when the state is already cancelled, so a listener must cope with
    // repeated requests. The state signal and the view call below happen only on the first.
    m_cancelRequested();
    if (m_quantificationState == State::Cancelled)
        return;
    // Stored before anyone is told, so a slot that asks for the state or calls back in finds the
    // new value.
    m_quantificationState = State::Cancelled;
    m_quantificationStateChanged(m_quantificationState);
    View().SetQuantificationState(m_quantificationState);
}

void QuantificationSettingsModel::CopyQuantificationSettings()
{
    m_copyQuantificationOptionsRequested();
}

void QuantificationSettingsModel::CopyElementSettings()
{
    m_copyElementSettingsRequested();
}

void QuantificationSettingsModel::Save(std::wstring path)
{
    // Slots run within this call, and an exception from one of them passes to the caller.
    m_saveRequested(path);
}

void QuantificationSettingsModel::Load(std::wstring path, Types::QuantificationSettingsSaveLoadType type)
{
    // The loading happens in the connected slots, within this call, so what they throw arrives
    // here. One that throws also keeps the slots after it from running.
    try {
        m_loadRequested(path, type);
    }
    catch (const std::exception& e) {
        BOOST_LOG_SEV(ExperimentLogger(), Logger::error)
            << "Could not load settings file: " << QuantificationSettingsDetail::Narrow(path)
            << " - Exception: " << e.what();
        // The user sees the path but not the exception text, which goes to the log alone.
        View().ShowErrorMessage(L"Could not load settings file:\n\n" + path);
    }
}

// This and the following functions return a plain connection, which does not disconnect when it is
// destroyed. A listener that may die before the model has to disconnect itself or hold a scoped
// connection.
fastsignals::connection QuantificationSettingsModel::ConnectCancelRequestedSignal(Slot<> slot) const
{
    return m_cancelRequested.connect(std::move(slot));
}
fastsignals::connection QuantificationSettingsModel::ConnectCopyElementSettingsRequestedSignal(Slot<> slot)
{
    return m_copyElementSettingsRequested.connect(std::move(slot));
}
fastsignals::connection QuantificationSettingsModel::ConnectCopyQuantificationOptionsRequestedSignal(Slot<> slot)
{
    return m_copyQuantificationOptionsRequested.connect(std::move(slot));
}
fastsignals::connection QuantificationSettingsModel::ConnectQuantificationStateChangedSignal(Slot<const State&> slot)
{
    return m_quantificationStateChanged.connect(std::move(slot));
}
// A slot reports failure by throwing a std::exception; Load turns it into a log record and a
// message to the user.
fastsignals::connection QuantificationSettingsModel::ConnectToLoadRequestedSignal(
    Slot<const std::wstring&, const Types::QuantificationSettingsSaveLoadType&> slot)
{
    return m_loadRequested.connect(std::move(slot));
}
fastsignals::connection QuantificationSettingsModel::ConnectToSaveRequestedSignal(Slot<const std::wstring&> slot)
{
    return m_saveRequested.connect(std::move(slot));
}

// --- state ---

void QuantificationSettingsModel::SetQuantificationState(State state)
{
    // Cancelled is sticky: a progress report that arrives after Cancel is dropped here, so a
    // stopped run cannot appear to be running again. ResetQuantificationState is the way out.
    if (state == m_quantificationState || m_quantificationState == State::Cancelled)
        return;
    m_quantificationState = state;
    m_quantificationStateChanged(state);
    View().SetQuantificationState(state);
}

void QuantificationSettingsModel::ResetQuantificationState()
{
    // Runs on every selection or settings change, so the early return keeps listeners and view
    // from repeated idle notices.
    if (m_quantificationState == State::Idle)
        return;
    m_quantificationState = State::Idle;
    m_quantificationStateChanged(m_quantificationState);
    View().SetQuantificationState(m_quantificationState);
}

// --- panel values ---

void QuantificationSettingsModel::ShowCopyElementSettings(bool show)
{
    m_showCopyButton.Set(show);
}

void QuantificationSettingsModel::EnableCopyElementSettings(bool enable)
{
    m_enableCopyButton.Set(enable);
}

void QuantificationSettingsModel::SetCountsPerPixel(double countsPerPixel)
{
    // Changes one field in place; the other statistics in the record keep their values.
    m_countsPerPixel.Modify([countsPerPixel](Types::SIStatistics& s) { s.countsPerPixel = countsPerPixel; });
}

void QuantificationSettingsModel::SetDataQualityWarningMessage(std::string message)
{
    m_dataQualityWarning.Set(std::move(message));
}

// --- metadata ---

void QuantificationSettingsModel::SetMetadata(const MetadataLib::Metadata& metadata)
{
    // Logging is all that happens to a negative rate; the metadata are stored unchanged either
    // way.
    LogNegativeCounts(metadata);
    m_metadata.Set(metadata);
    const MetadataLib::Metadata copy = m_metadata.Get();
    const Imaging::Spectrum::spectrum_info info =
        DataProcessing::CreateSpectrumInfo(copy, QuantificationSettingsDetail::kSpectrumInfoChannels);
    // Metadata without EDX data give a default record, which replaces the values of the previous
    // metadata instead of leaving them in the EDS settings.
    const Imaging::Spectrum::EdxSpectrumAcquisitionInfo edx =
        info.acquisition.edx ? *info.acquisition.edx : Imaging::Spectrum::EdxSpectrumAcquisitionInfo{};
    if (m_edsElementSettingsModel)
        m_edsElementSettingsModel->SetEdxSpectrumAcquisitionInfo(edx);
}

void QuantificationSettingsModel::ResetMetadata()
{
    m_metadata.Set(MetadataLib::Metadata{});
    // Passes on the same default record that SetMetadata uses for metadata without EDX data.
    if (m_edsElementSettingsModel)
        m_edsElementSettingsModel->SetEdxSpectrumAcquisitionInfo(Imaging::Spectrum::EdxSpectrumAcquisitionInfo{});
}

void QuantificationSettingsModel::LogNegativeCounts(const MetadataLib::Metadata& metadata) const
{
    for (const auto& detector : metadata.Detectors) {
        // Gives null for any other kind of detector, which is then skipped, as is an analytical
        // one with no rate set. A rate of 0 is not logged, a rate of -1 is.
        const auto* analytical = dynamic_cast<const MetadataLib::AnalyticalDetector*>(detector.get());
        if (analytical && analytical->InputCountRate && *analytical->InputCountRate < 0)
            BOOST_LOG_SEV(ExperimentLogger(), Logger::debug)
                << "InputCountRate negative value: " << *analytical->InputCountRate;
    }
}

// --- element images and colours ---

void QuantificationSettingsModel::HandleElementSelectionChanged(int atomicNumber, bool selected)
{
    // Comes first and applies even to a number that is not a valid atom. When the last element is
    // deselected, the state goes to idle here and then to cancelled at the end of this method;
    // selecting an element again brings it back to idle.
    ResetQuantificationState();
    // A number the periodic table reported but kept out of its selection (not a valid atom) gets
    // no element images: the images follow the selection.
    if (!selected || m_periodicTableModel->IsElementSelected(atomicNumber)) {
        const std::string symbol = Element::SymbolString(atomicNumber);
        if (m_edsElementSettingsModel) {
            // Removal does not look at the colour, so an empty one will do.
            const QColor color = selected ? m_edsElementSettingsModel->GetElementColor(atomicNumber) : QColor();
            HandleElementSelection({symbol, Types::ElementalMapType::EdsElement}, color, selected);
        }
        // The mode at the moment of the change decides: in mode 1 a selected element gets both an
        // EDS and an EELS image, in mode 2 just the EDS one.
        if (m_eelsElementSettingsModel &&
            static_cast<int>(m_quantificationOptionsModel->GetQuantificationMode()) <
                QuantificationSettingsDetail::kFirstEelsOnlyMode) {
            const QColor color = selected ? m_eelsElementSettingsModel->GetElementColor(atomicNumber) : QColor();
            HandleElementSelection({symbol, Types::ElementalMapType::EelsElement}, color, selected);
        }
    }
    // With nothing selected there is nothing to quantify, so listeners are asked to stop.
    if (m_periodicTableModel->GetSelectedElements().empty())
        Cancel();
}

void QuantificationSettingsModel::HandleElementSelection(const Types::ElementalMapId& id, const QColor& color,
                                                         bool selected)
{
    if (!selected)
        m_multiImageModel->RemoveImageContext(id);
    else if (!m_multiImageModel->HasImageContext(id))
        m_multiImageModel->AddImageContext(id, QuantificationSettingsDetail::ToRgb(color), false);
}

void QuantificationSettingsModel::HandleElementsChanged()
{
    // Iterates over its own copy, so the handlers may touch the periodic table without disturbing
    // the loop. An empty selection does nothing here, not even cancel.
    const std::set<int> selected = m_periodicTableModel->GetSelectedElements();
    for (const int z : selected)
        HandleElementSelectionChanged(z, true);
}

void QuantificationSettingsModel::HandleEdsElementColorChanged(int atomicNumber, const QColor& color) const
{
    const Types::ElementalMapId id{Element::SymbolString(atomicNumber), Types::ElementalMapType::EdsElement};
    // An element without an image (not selected) has no colour to show.
    if (m_multiImageModel->HasImageContext(id))
        m_multiImageModel->SetColor(id, QuantificationSettingsDetail::ToRgb(color));
}

void QuantificationSettingsModel::HandleMultiImageColorChanged(const Types::ElementalMapId& id,
                                                               const Imaging::rgb_type<unsigned char>& color)
{
    SetElementColor(id, color);
}

void QuantificationSettingsModel::SetElementColor(const Types::ElementalMapId& id,
                                                  const Imaging::rgb_type<unsigned char>& color)
{
    // Zero stands for a symbol that is not an element; such an image has no settings to write to.
    const int z = Element::AtomicNumber(id.first);
    if (z == 0)
        return;
    const QColor opaque(color.r, color.g, color.b, 255);
    // The map type picks the part. Other map types, and a type whose part is missing from this
    // set, are ignored.
    if (id.second == Types::ElementalMapType::EdsElement) {
        if (m_edsElementSettingsModel)
            m_edsElementSettingsModel->SetElementColor(z, opaque);
    }
    else if (id.second == Types::ElementalMapType::EelsElement) {
        if (m_eelsElementSettingsModel)
            m_eelsElementSettingsModel->SetElementColor(z, opaque);
    }
}

bool QuantificationSettingsModel::IsEelsQuantificationModeSupported(Types::QuantificationMode mode) const
{
    // The unsigned cast lets one comparison cover both ends: 0 and 1 are supported, 2 is not, and
    // -1 would wrap to a huge value and be refused.
    return static_cast<std::uint32_t>(mode) < 2u;
}

bool QuantificationSettingsModel::IsEelsQuantificationModeSupported() const
{
    // Asks for the mode set at this moment, so the answer can change with the options and should
    // not be stored.
    return IsEelsQuantificationModeSupported(m_quantificationOptionsModel->GetQuantificationMode());
}

} // namespace Qyr::Oskel::DataModel
