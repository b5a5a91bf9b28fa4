#pragma once
// The EDS element settings of one set of quantification settings: per element (4 to 96) the
// selected and identified X-ray lines, the line family used for quantification and four flags,
// with the identified elements, the energy range, the colours of the chosen elements and the
// lines asked for that an element lacks. The model behind the EDS element panel (presenter
// Presenter::EdsElementSettings). Its owner (QuantificationSettingsModel) gives it the periodic
// table, whose selection are the elements in use; the owner, the colours and the signals both
// element models share are ElementSettingsModelBase's.
//
// A setter that finds the value unchanged returns at once; otherwise it stores the value, emits
// its signals and calls the view in a fixed order. Every operation that takes an atomic number
// raises std::out_of_range for a number without an entry (outside 0-96) before changing anything.
// Lives on its BackgroundWorker; no lock.

#include "ExperimentExport.h"

#include "BrixLib/AtomicData.h"
#include "BrixLib/Kfactors.h"
#include "Presenter/Presenter.h"
#include "Settings/ElementSettingsModelBase.h"
#include "Threading/BackgroundWorker.h"
#include "presenters/ElementSettings.h"
#include "presenters/QuantificationOptions.h"
#include "spectrum/SpectrumRecords.h"

#include <map>
#include <set>
#include <vector>

namespace Qyr::Oskel::DataModel {

class EXPERIMENT_EXPORT EdsElementSettingsModel
    : public Threading::Model<Model::IEdsElementSettings, Presenter::EdsElementSettings>
    , public ElementSettingsModelBase
{
public:
    using Line = Imaging::Brix::EDX_Lines;
    using Lines = std::vector<Line>;
    using Family = Imaging::Brix::AtomicShellFamily;
    using LineIdentifiers = std::vector<Imaging::Brix::LineIdentifier>;

    // From a record and colours (copied); the elements the periodic table selects get colours.
    EdsElementSettingsModel(Types::QuantificationSettingsType type, Threading::BackgroundWorker& worker,
                            const Imaging::Brix::KfactorDb& kfactorDb, const Types::EdsElementSettings& settings,
                            const std::map<int, QColor>& initialColors, const QuantificationSettingsModel* owner);
    // The default record, then the default lines of every element from 4 to 96.
    EdsElementSettingsModel(Types::QuantificationSettingsType type, Threading::BackgroundWorker& worker,
                            const Imaging::Brix::KfactorDb& kfactorDb, const QuantificationSettingsModel* owner);
    EdsElementSettingsModel(const EdsElementSettingsModel&) = delete;
    EdsElementSettingsModel& operator=(const EdsElementSettingsModel&) = delete;
    ~EdsElementSettingsModel() override;

    // --- elements ---
    // Stores the valid numbers; reports the set as passed when it differs. With automatic
    // identification on, the set becomes the periodic table's selection.
    void SetIdentifiedElements(const std::set<int>& elements);
    const std::set<int>& GetIdentifiedElements() const { return m_settings.identifiedElements; }
    bool IsElementIdentified(int atomicNumber) const { return m_settings.identifiedElements.count(atomicNumber) != 0; }
    // 1 to 96.
    bool IsValidAtom(int atomicNumber) const;

    // --- lines ---
    void SetLineSelected(int atomicNumber, Line line, bool selected) override;
    // std::out_of_range also when the element's line map lacks the line.
    bool IsLineSelected(int atomicNumber, Line line) const;
    void SetSelectedLines(int atomicNumber, const Lines& lines);
    void UseDefaultLineSelection(int atomicNumber) override;
    bool IsDefaultLineSelectionActive(int atomicNumber) const;
    void SetIdentifiedLines(int atomicNumber, const Lines& lines);
    const Lines& GetIdentifiedLines(int atomicNumber) const;
    std::map<int, Lines> GetRemovedLines() const { return m_removedLines; }
    bool HasRemovedLines() const { return !m_removedLines.empty(); }
    void ResetRemovedLines() { m_removedLines.clear(); }

    // --- family and flags ---
    void SetQuantificationFamily(int atomicNumber, Family family) override;
    Family QuantificationFamily(int atomicNumber) const;
    void SetUseForQuantification(int atomicNumber, bool use) override;
    bool IsUsedForQuantification(int atomicNumber) const;
    void SetElementIncludedForAutoId(int atomicNumber, bool included) override;
    bool IsElementIncludedForAutoId(int atomicNumber) const;

    // --- energy and acquisition ---
    void SetEnergyRange(Imaging::range<double> range) override;
    Imaging::range<double> GetEnergyRange() const { return m_settings.energyRange; }
    void SetEdxSpectrumAcquisitionInfo(const Imaging::Spectrum::EdxSpectrumAcquisitionInfo& info);
    const Imaging::Spectrum::EdxSpectrumAcquisitionInfo& GetEdxSpectrumAcquisitionInfo() const { return m_acquisition; }

    // --- results for quantification ---
    LineIdentifiers GetSelectedLineIdentifiers(int atomicNumber) const;
    LineIdentifiers GetSelectedLineIdentifiers() const;
    std::vector<LineIdentifiers> GetAllDeconvolutionLines() const;
    LineIdentifiers GetAllDeconvolutionLinesOfSelectedElements() const;
    std::vector<Imaging::Brix::EnabledFamily> GetOutputFamilies() const;
    std::vector<Imaging::Brix::EnabledFamily> GetOutputFamiliesOfSelectedElements() const;

    // Takes the other set's range, lines (lines mode 0), families, quantification flags and
    // selection (the 25 smallest numbers for types 0 and 2), and its colours (see CopyColorSettings).
    void CopySettingsFrom(const PeriodicTableModel& sourceTable, const EdsElementSettingsModel& source,
                          Types::CopyColorSettings colors, Types::CopyElementLinesSettings lines);

    const Types::EdsElementSettings& GetElementSettings() const { return m_settings; }
    Types::EdsElementSettings& GetElementSettings() { return m_settings; }
    Types::QuantificationSettingsType Type() const { return m_type; }

    fastsignals::connection ConnectSelectedLinesReplacedSignal(Slot<const int&, const Lines&> slot);
    fastsignals::connection ConnectIdentifiedLinesReplacedSignal(Slot<const int&, const Lines&> slot);
    fastsignals::connection ConnectQuantificationFamilyChangedSignal(Slot<const int&, const Family&> slot);
    fastsignals::connection ConnectDefaultLineSelectionChangedSignal(Slot<const int&, const bool&> slot);

private:
    Types::EdsElementEntry& Entry(int atomicNumber);
    const Types::EdsElementEntry& Entry(int atomicNumber) const;
    std::pair<double, double> Range() const;

    Lines GetSelectedLines(int atomicNumber) const;
    bool IsAvailableLine(int atomicNumber, Line line) const;
    Lines GetDefaultLines(int atomicNumber) const;
    void SelectDefaultLines(int atomicNumber);
    void RestoreDefaultLineSelection(int atomicNumber);
    void UpdateSelectedLines(int atomicNumber, const Lines& lines);
    void UpdateDefaultLineSelection(int atomicNumber, bool value);
    void UpdateDefaultFamilySelection(int atomicNumber, bool value);

    const Imaging::Brix::KfactorDb& m_kfactorDb;
    Types::QuantificationSettingsType m_type;
    Types::EdsElementSettings m_settings;
    std::map<int, Lines> m_removedLines;
    Imaging::Spectrum::EdxSpectrumAcquisitionInfo m_acquisition;
    fastsignals::signal<void(const int&, const Lines&)> m_selectedLinesReplaced;
    fastsignals::signal<void(const int&, const Lines&)> m_identifiedLinesReplaced;
    fastsignals::signal<void(const int&, const Family&)> m_quantificationFamilyChanged;
    fastsignals::signal<void(const int&, const bool&)> m_defaultLineSelectionChanged;
    Threading::ModelAttachment m_attachment;
};

} // namespace Qyr::Oskel::DataModel
