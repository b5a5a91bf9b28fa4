/*
 * Holds the parts of a set of quantification settings and forwards notifications to the connected
 * views. The constructor registers two Qt meta types and creates four of the five parts; the EELS
 * part stays empty until its setter supplies one. Setters go through Replace and getters through
 * Read, which share one mutex, so a reader gets either the old or the new part and keeps it alive
 * by its own copy. SIStatistics derives a filter size from the counts per pixel.
 */
#include "presenters/QuantificationSettings.h"

#include <QMetaObject>
#include <QMetaType>

#include <cmath>

namespace Qyr::Oskel {

Types::SIStatistics::SIStatistics(double counts)
    : countsPerPixel(counts)
{
    // Both entries are stored whatever the count is; a reader has to compare countsPerPixel with
    // each limit. At 100 counts only the 300 limit is undershot, at 20 both are. The stricter
    // limit stands first.
    warnings.emplace_back(50.0, "Number of counts is too low for quantification.\nPre-filtering may improve results.");
    warnings.emplace_back(300.0,
                          "Number of counts may be too low for quantification.\nPre-filtering may improve results.");
}

std::string Types::SIStatistics::GetFilterRecommendation() const
{
    // The side of the square whose pixels together hold 300 counts, at most 41. No counts (zero,
    // negative or not a number) asks for the largest filter.
    constexpr double largest = 41.0;
    double side = largest;
    if (countsPerPixel > 0.0) {
        // A square of side n holds n * n times the counts per pixel, hence the root. 12 counts
        // give 300 / 12 = 25 and side 5; 10 give 30, root 5.48, rounded up to 6; 0.1 gives 55,
        // capped to 41.
        side = std::ceil(std::sqrt(300.0 / countsPerPixel));
        // The cap has to come before the cast to int: a tiny count makes the quotient huge or
        // infinite, and converting a double outside the int range is undefined.
        if (side > largest)
            side = largest;
    }
    return "Recommended: at least " + std::to_string(static_cast<int>(side)) + "px average filter.";
}

Presenter::QuantificationSettingsTraits::QuantificationSettingsTraits()
    : m_showCopyButton(false)
    , m_enableCopyButton(false)
    , m_countsPerPixel(Types::SIStatistics(0.0))
{
}
Presenter::QuantificationSettingsTraits::~QuantificationSettingsTraits() = default;
Model::IQuantificationSettings::~IQuantificationSettings() = default;
View::IQuantificationSettings::~IQuantificationSettings() = default;

} // namespace Qyr::Oskel

namespace Qyr::Oskel {

template <>
QYR_TRAIT_TABLE(Model::IQuantificationSettings) = Traits::Bindings::MakeTable<Model::IQuantificationSettings>(
    QYR_TRAIT(Model, IQuantificationSettings, m_showCopyButton),
    QYR_TRAIT(Model, IQuantificationSettings, m_enableCopyButton),
    QYR_TRAIT(Model, IQuantificationSettings, m_countsPerPixel), QYR_TRAIT(Model, IQuantificationSettings, m_metadata),
    QYR_TRAIT(Model, IQuantificationSettings, m_dataQualityWarning));
template <>
QYR_TRAIT_TABLE(View::IQuantificationSettings) = Traits::Bindings::MakeTable<View::IQuantificationSettings>(
    QYR_TRAIT(View, IQuantificationSettings, m_showCopyButton),
    QYR_TRAIT(View, IQuantificationSettings, m_enableCopyButton),
    QYR_TRAIT(View, IQuantificationSettings, m_countsPerPixel), QYR_TRAIT(View, IQuantificationSettings, m_metadata),
    QYR_TRAIT(View, IQuantificationSettings, m_dataQualityWarning));
} // namespace Qyr::Oskel

namespace Qyr::Oskel::Presenter {

void QuantificationSettingsView::SetQuantificationState(Types::QuantificationState state)
{
    Invoke(&View::IQuantificationSettings::SetQuantificationState, state);
}
void QuantificationSettingsView::ShowErrorMessage(const std::wstring& message)
{
    Invoke(&View::IQuantificationSettings::ShowErrorMessage, QString::fromStdWString(message));
}
void QuantificationSettingsView::EelsElementSettingsCreated()
{
    Invoke(&View::IQuantificationSettings::EelsElementSettingsCreated);
}

QuantificationSettings::QuantificationSettings(Types::QuantificationSettingsType type)
    : m_type(type)
    , m_quantificationOptions(std::make_shared<QuantificationOptions>())
    , m_edsElementSettings(std::make_shared<EdsElementSettings>())
    , m_periodicTable(std::make_shared<PeriodicTable>())
    , m_trivaneSettings(std::make_shared<TrivaneSettings>())
{
    // Qt looks up the argument types of queued signals by name, so this string has to match the
    // spelling in the signal declarations, here without Qyr::Oskel. Registering a name again
    // yields the existing id, so each new presenter can repeat it.
    QMetaType::registerNormalizedType(
        QMetaObject::normalizedType("std::shared_ptr<Presenter::QuantificationSettings>"),
        QtMetaTypePrivate::QMetaTypeFunctionHelper<std::shared_ptr<QuantificationSettings>>::Destruct,
        QtMetaTypePrivate::QMetaTypeFunctionHelper<std::shared_ptr<QuantificationSettings>>::Construct,
        int(sizeof(std::shared_ptr<QuantificationSettings>)),
        QMetaType::NeedsConstruction | QMetaType::NeedsDestruction, nullptr);
    QMetaType::registerNormalizedType(QMetaObject::normalizedType("Types::QuantificationState"),
                                      QtMetaTypePrivate::QMetaTypeFunctionHelper<Types::QuantificationState>::Destruct,
                                      QtMetaTypePrivate::QMetaTypeFunctionHelper<Types::QuantificationState>::Construct,
                                      int(sizeof(Types::QuantificationState)),
                                      QMetaType::MovableType | QMetaType::IsEnumeration, nullptr);
}

QuantificationSettings::~QuantificationSettings()
{
    // Released in reverse order of declaration and without m_partsMutex, so no other thread may
    // still be calling a getter or setter. A part that is also held elsewhere lives on.
    m_trivaneSettings.reset();
    m_periodicTable.reset();
    m_eelsElementSettings.reset();
    m_edsElementSettings.reset();
    m_quantificationOptions.reset();
}

// The swap leaves the old pointer in the by-value parameter, which outlives the inner block. The
// mutex is not recursive: if the last reference were dropped under the lock, a part's destructor
// that called a getter here would deadlock.
template <class P>
void QuantificationSettings::Replace(std::shared_ptr<P>& member, std::shared_ptr<P> presenter)
{
    {
        std::lock_guard lock(m_partsMutex);
        member.swap(presenter);
    }
    // The presenter held before goes here, outside the lock.
}

template <class P>
std::shared_ptr<P> QuantificationSettings::Read(const std::shared_ptr<P>& member) const
{
    // The returned copy is made before the guard unlocks, so its reference is counted while no
    // Replace can swap the member.
    std::lock_guard lock(m_partsMutex);
    return member;
}

void QuantificationSettings::SetQuantificationOptionsPresenter(std::shared_ptr<QuantificationOptions> presenter)
{
    Replace(m_quantificationOptions, std::move(presenter));
}
void QuantificationSettings::SetEdsElementSettingsPresenter(std::shared_ptr<EdsElementSettings> presenter)
{
    Replace(m_edsElementSettings, std::move(presenter));
}
void QuantificationSettings::SetEelsElementSettingsPresenter(std::shared_ptr<EelsElementSettings> presenter)
{
    Replace(m_eelsElementSettings, std::move(presenter));
}
void QuantificationSettings::SetPeriodicTablePresenter(std::shared_ptr<PeriodicTable> presenter)
{
    Replace(m_periodicTable, std::move(presenter));
}
void QuantificationSettings::SetTrivaneSettingsPresenter(std::shared_ptr<TrivaneSettings> presenter)
{
    Replace(m_trivaneSettings, std::move(presenter));
}

// Each getter locks for itself, so two calls in a row give no common snapshot: a setter on another
// thread can run between them. The result can be empty.
std::shared_ptr<QuantificationOptions> QuantificationSettings::GetQuantificationOptionsPresenter() const
{
    return Read(m_quantificationOptions);
}
std::shared_ptr<EdsElementSettings> QuantificationSettings::GetEdsElementSettingsPresenter() const
{
    return Read(m_edsElementSettings);
}
std::shared_ptr<EelsElementSettings> QuantificationSettings::GetEelsElementSettingsPresenter() const
{
    return Read(m_eelsElementSettings);
}
std::shared_ptr<PeriodicTable> QuantificationSettings::GetPeriodicTablePresenter() const
{
    return Read(m_periodicTable);
}
std::shared_ptr<TrivaneSettings> QuantificationSettings::GetTrivaneSettingsPresenter() const
{
    return Read(m_trivaneSettings);
}

} // namespace Qyr::Oskel::Presenter
