#pragma once
// Interfaces whose models speak to their views by calls only (no traits): the export of a whole
// experiment and the gain/offset capability of a STEM detector display. The view sources turn
// each call into a queued call on the GUI thread, kept for views that connect later.

#include "ExperimentExport.h"

#include "Presenter/Presenter.h"
#include "Presenter/Traits.h"
#include "Threading/Capabilities.h"

#include <string>

namespace Qyr::Oskel::Exporting {
struct ExperimentExportSettings;   // the export-all dialog's settings (experiment exporter)
}

namespace Qyr::Oskel::Model {

class EXPERIMENT_EXPORT IExportAll
{
public:
    virtual ~IExportAll();
    virtual void Export(const Exporting::ExperimentExportSettings& settings) = 0;
    virtual void CancelExport() = 0;
};

class EXPERIMENT_EXPORT IGainOffsetCapability : public Threading::ICapability
{
public:
    ~IGainOffsetCapability() override;
    // Requests from the view, carried out on the model's worker.
    virtual void SetNormalizedGain(double gain) = 0;
    virtual void SetNormalizedOffset(double offset) = 0;
};

} // namespace Qyr::Oskel::Model

namespace Qyr::Oskel::View {

class EXPERIMENT_EXPORT IExportAll
{
public:
    virtual ~IExportAll();
    virtual void ExportProgressChanged(double progress) = 0;
    virtual void ExportFinished() = 0;
};

class EXPERIMENT_EXPORT IGainOffsetCapability
{
public:
    virtual ~IGainOffsetCapability();
    virtual void NormalizedGainChanged(double gain) = 0;
    virtual void NormalizedOffsetChanged(double offset) = 0;
    // The detector's text, sent once before the first gain and offset.
    virtual void Initialize(const std::string& text) = 0;
};

} // namespace Qyr::Oskel::View

namespace Qyr::Oskel::Traits {
template <>
EXPERIMENT_EXPORT Item<Model::IExportAll>::Table Item<Model::IExportAll>::s_table;
template <>
EXPERIMENT_EXPORT Item<View::IExportAll>::Table Item<View::IExportAll>::s_table;
template <>
EXPERIMENT_EXPORT Item<Model::IGainOffsetCapability>::Table Item<Model::IGainOffsetCapability>::s_table;
template <>
EXPERIMENT_EXPORT Item<View::IGainOffsetCapability>::Table Item<View::IGainOffsetCapability>::s_table;
} // namespace Qyr::Oskel::Traits

namespace Qyr::Oskel::Presenter {

class EXPERIMENT_EXPORT ExportAllModel : public Threading::ModelSource<Model::IExportAll>
{
};

class EXPERIMENT_EXPORT ExportAllView : public Threading::ViewSource<View::IExportAll>
{
public:
    void ExportProgressChanged(double progress);
    void ExportFinished();
};

class EXPERIMENT_EXPORT ExportAll : public Threading::Presenter<ExportAllModel, ExportAllView>
{
};

class EXPERIMENT_EXPORT GainOffsetCapabilityModel : public Threading::ModelSource<Model::IGainOffsetCapability>
{
};

class EXPERIMENT_EXPORT GainOffsetCapabilityView : public Threading::ViewSource<View::IGainOffsetCapability>
{
public:
    void NormalizedGainChanged(double gain);
    void NormalizedOffsetChanged(double offset);
    void Initialize(const std::string& text);

    // Second names of the same calls, as the gain/offset capability names them.
    void SetGain(double gain) { NormalizedGainChanged(gain); }
    void SetOffset(double offset) { NormalizedOffsetChanged(offset); }
    void SetLabel(const std::string& text) { Initialize(text); }
};

class EXPERIMENT_EXPORT GainOffsetCapability
    : public Threading::Presenter<GainOffsetCapabilityModel, GainOffsetCapabilityView>
{
};

} // namespace Qyr::Oskel::Presenter
