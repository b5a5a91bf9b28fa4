#include "Presenter/ViewCallInterfaces.h"

namespace Qyr::Oskel {

Model::IExportAll::~IExportAll() = default;
Model::IGainOffsetCapability::~IGainOffsetCapability() = default;
View::IExportAll::~IExportAll() = default;
View::IGainOffsetCapability::~IGainOffsetCapability() = default;

} // namespace Qyr::Oskel

namespace Qyr::Oskel::Traits {

// These interfaces have no traits: their tables hold only the interface's identity.
template <>
Item<Model::IExportAll>::Table Item<Model::IExportAll>::s_table(typeid(Model::IExportAll));
template <>
Item<View::IExportAll>::Table Item<View::IExportAll>::s_table(typeid(View::IExportAll));
template <>
Item<Model::IGainOffsetCapability>::Table
    Item<Model::IGainOffsetCapability>::s_table(typeid(Model::IGainOffsetCapability));
template <>
Item<View::IGainOffsetCapability>::Table
    Item<View::IGainOffsetCapability>::s_table(typeid(View::IGainOffsetCapability));

} // namespace Qyr::Oskel::Traits

namespace Qyr::Oskel::Presenter {

void ExportAllView::ExportProgressChanged(double progress)
{
    Invoke(&View::IExportAll::ExportProgressChanged, progress);
}

void ExportAllView::ExportFinished()
{
    Invoke(&View::IExportAll::ExportFinished);
}

void GainOffsetCapabilityView::NormalizedGainChanged(double gain)
{
    Invoke(&View::IGainOffsetCapability::NormalizedGainChanged, gain);
}

void GainOffsetCapabilityView::NormalizedOffsetChanged(double offset)
{
    Invoke(&View::IGainOffsetCapability::NormalizedOffsetChanged, offset);
}

void GainOffsetCapabilityView::Initialize(const std::string& text)
{
    Invoke(&View::IGainOffsetCapability::Initialize, text);
}

} // namespace Qyr::Oskel::Presenter
