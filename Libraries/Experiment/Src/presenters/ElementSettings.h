#pragma once
// The element-selection editors of the quantification settings: the EDS element settings (X-ray
// lines per element), the EELS element settings (ionisation edges per element) and the periodic
// table. Three interface pairs without traits, their presenters, the EDS element-settings record
// and the change map of two element sets.

#include "ExperimentExport.h"

#include "BrixLib/AtomicData.h"
#include "BrixLib/Eels.h"
#include "DisplayBuffers/ImagingTypes.h"
#include "Presenter/Presenter.h"
#include "Types/DiffElementSets.h"
#include "Types/EelsElementSettings.h"
#include "presenters/BindingTables.h"

#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace Qyr::Oskel::Types {

struct EXPERIMENT_EXPORT EdsElementSettings
{
    using Line = Imaging::Brix::EDX_Lines;
    using Family = Imaging::Brix::AtomicShellFamily;

    struct ElementEntry
    {
        std::map<Line, bool> lines;   // every line the element has -> selected
        std::vector<Line> identifiedLines;
        Family family = Imaging::Brix::K;
        bool useForQuantification = false;
        bool includedForAutoId = false;
        bool defaultLineSelection = false;
        bool defaultFamilySelection = false;
        friend bool operator==(const ElementEntry&, const ElementEntry&) = default;
    };

    // The default record from the atomic data: entries for 0 to 96 (0 to 3 empty); each element
    // from 4 has every line with a radiative partitioning above zero, unselected; it is used for
    // quantification when it has a line and included for automatic identification up to 88.
    explicit EdsElementSettings(const Imaging::Brix::AtomicInfo& atomic);

    // Every operation taking an atomic number raises std::out_of_range for a number without an
    // entry, and then reads and changes nothing.

    // The selected lines in line order.
    std::vector<Line> SelectedLines(int element) const;
    bool IsDefaultLineSelection(int element) const;
    void SetDefaultLineSelection(int element, bool value);
    bool IsDefaultFamilySelection(int element) const;
    void SetDefaultFamilySelection(int element, bool value);
    // Stores the numbers of the new set that have an entry (1 and up); returns the change map
    // against the set as passed, before that filtering.
    std::map<int, bool> ReplaceIdentifiedElements(const std::set<int>& elements);
    // Clears the element's selection, then selects each requested line the element has. Returns
    // the lines applied and the lines the element lacks, in request order.
    std::pair<std::vector<Line>, std::vector<Line>> UpdateSelectedLines(int element, const std::vector<Line>& requested);

    friend bool operator==(const EdsElementSettings&, const EdsElementSettings&) = default;

    std::set<int> identifiedElements;
    Imaging::range<double> energyRange;
    int firstAtomicNumber = 4;
    int lastAtomicNumber = 96;
    std::vector<ElementEntry> elements;

private:
    const ElementEntry& EntryAt(int element) const;
    ElementEntry& EntryAt(int element);
};

// The entries of the two element settings records under their per-element names.
using EdsElementEntry = EdsElementSettings::ElementEntry;
using EelsElementEntry = EelsElementSettings::Element;

// How copied element settings treat colours: 0 takes every colour from the source; 1 keeps showing
// the colour this set remembers for an element, and takes the source's only for the others.
enum class CopyColorSettings : std::int32_t { CopyColors = 0, KeepReservedColors = 1 };
// Whether copied element settings take the source's selected lines (0) or keep their own (1).
enum class CopyElementLinesSettings : std::int32_t { CopyLines = 0, KeepLines = 1 };

} // namespace Qyr::Oskel::Types

namespace Qyr::Oskel::Model {

class EXPERIMENT_EXPORT IEdsElementSettings
{
public:
    virtual ~IEdsElementSettings();
    virtual void SetElementIncludedForAutoId(int element, bool included) = 0;
    virtual void SetQuantificationFamily(int element, Imaging::Brix::AtomicShellFamily family) = 0;
    virtual void SetUseForQuantification(int element, bool use) = 0;
    virtual void SetLineSelected(int element, Imaging::Brix::EDX_Lines line, bool selected) = 0;
    virtual void UseDefaultLineSelection(int element) = 0;
    virtual void SetEnergyRange(Imaging::range<double> range) = 0;
};

class EXPERIMENT_EXPORT IEelsElementSettings
{
public:
    virtual ~IEelsElementSettings();
    virtual void SetElementIncludedForAutoId(int element, bool included) = 0;
    virtual void SetQuantificationShell(int element, Imaging::Brix::Shell shell) = 0;
    virtual void SetUseForQuantification(int element, bool use) = 0;
    virtual void SetEdgeSelected(int element, Imaging::Brix::Atom::AtomicIonizationEdge edge, bool selected) = 0;
    virtual void UseDefaultEdgeSelection(int element) = 0;
    virtual void SetEnergyRange(Imaging::range<double> range) = 0;
};

class EXPERIMENT_EXPORT IPeriodicTable
{
public:
    virtual ~IPeriodicTable();
    virtual void SetAutoIDEnabled(bool enabled) = 0;
    virtual void SetElementSelected(int element, bool selected) = 0;
};

} // namespace Qyr::Oskel::Model

namespace Qyr::Oskel::View {

class EXPERIMENT_EXPORT IEdsElementSettings
{
public:
    virtual ~IEdsElementSettings();
    virtual void SetElementSettings(const Types::EdsElementSettings& settings) = 0;
    virtual void SetEnergyRange(const Imaging::range<double>& range) = 0;
    virtual void SetIdentifiedElements(const std::set<int>& elements) = 0;
    virtual void SetIdentifiedLines(int element, const std::vector<Imaging::Brix::EDX_Lines>& lines) = 0;
    virtual void SetSelectedLines(int element, const std::vector<Imaging::Brix::EDX_Lines>& lines, bool defaults) = 0;
    virtual void SetUseForQuantification(int element, bool use) = 0;
    virtual void SetQuantificationFamily(int element, Imaging::Brix::AtomicShellFamily family) = 0;
};

class EXPERIMENT_EXPORT IEelsElementSettings
{
public:
    using Edge = Imaging::Brix::Atom::AtomicIonizationEdge;
    virtual ~IEelsElementSettings();
    virtual void SetElementSettings(const Types::EelsElementSettings& settings) = 0;
    virtual void SetEnergyRange(const Imaging::range<double>& range) = 0;
    virtual void SetIdentifiedElements(const std::set<int>& elements) = 0;
    virtual void SetIdentifiedEdges(int element, const std::vector<Edge>& edges) = 0;
    virtual void SetSelectedEdges(int element, const std::vector<Edge>& edges, bool defaults) = 0;
    virtual void SetUseForQuantification(int element, bool use) = 0;
    virtual void SetQuantificationShell(int element, Imaging::Brix::Shell shell) = 0;
};

class EXPERIMENT_EXPORT IPeriodicTable
{
public:
    virtual ~IPeriodicTable();
    virtual void SetAutoIDEnabled(bool enabled) = 0;
    virtual void SetSelectedElements(const std::set<int>& elements) = 0;
};

} // namespace Qyr::Oskel::View

QYR_DECLARE_TRAIT_TABLE(Qyr::Oskel::Model::IEdsElementSettings);
QYR_DECLARE_TRAIT_TABLE(Qyr::Oskel::View::IEdsElementSettings);
QYR_DECLARE_TRAIT_TABLE(Qyr::Oskel::Model::IEelsElementSettings);
QYR_DECLARE_TRAIT_TABLE(Qyr::Oskel::View::IEelsElementSettings);
QYR_DECLARE_TRAIT_TABLE(Qyr::Oskel::Model::IPeriodicTable);
QYR_DECLARE_TRAIT_TABLE(Qyr::Oskel::View::IPeriodicTable);

namespace Qyr::Oskel::Presenter {

class EXPERIMENT_EXPORT EdsElementSettingsModel : public Threading::ModelSource<Model::IEdsElementSettings>
{
};
class EXPERIMENT_EXPORT EdsElementSettingsView : public Threading::ViewSource<View::IEdsElementSettings>
{
public:
    void SetElementSettings(const Types::EdsElementSettings& settings);
    void SetEnergyRange(const Imaging::range<double>& range);
    void SetIdentifiedElements(const std::set<int>& elements);
    void SetIdentifiedLines(int element, const std::vector<Imaging::Brix::EDX_Lines>& lines);
    void SetSelectedLines(int element, const std::vector<Imaging::Brix::EDX_Lines>& lines, bool defaults);
    void SetUseForQuantification(int element, bool use);
    void SetQuantificationFamily(int element, Imaging::Brix::AtomicShellFamily family);
};
class EXPERIMENT_EXPORT EdsElementSettings : public Threading::Presenter<EdsElementSettingsModel, EdsElementSettingsView>
{
};

class EXPERIMENT_EXPORT EelsElementSettingsModel : public Threading::ModelSource<Model::IEelsElementSettings>
{
};
class EXPERIMENT_EXPORT EelsElementSettingsView : public Threading::ViewSource<View::IEelsElementSettings>
{
public:
    using Edge = Imaging::Brix::Atom::AtomicIonizationEdge;
    void SetElementSettings(const Types::EelsElementSettings& settings);
    void SetEnergyRange(const Imaging::range<double>& range);
    void SetIdentifiedElements(const std::set<int>& elements);
    void SetIdentifiedEdges(int element, const std::vector<Edge>& edges);
    void SetSelectedEdges(int element, const std::vector<Edge>& edges, bool defaults);
    void SetUseForQuantification(int element, bool use);
    void SetQuantificationShell(int element, Imaging::Brix::Shell shell);
};
class EXPERIMENT_EXPORT EelsElementSettings
    : public Threading::Presenter<EelsElementSettingsModel, EelsElementSettingsView>
{
};

class EXPERIMENT_EXPORT PeriodicTableModel : public Threading::ModelSource<Model::IPeriodicTable>
{
};
class EXPERIMENT_EXPORT PeriodicTableView : public Threading::ViewSource<View::IPeriodicTable>
{
public:
    void SetAutoIDEnabled(bool enabled);
    void SetSelectedElements(const std::set<int>& elements);
};
class EXPERIMENT_EXPORT PeriodicTable : public Threading::Presenter<PeriodicTableModel, PeriodicTableView>
{
};

} // namespace Qyr::Oskel::Presenter
