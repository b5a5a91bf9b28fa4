#include "Export/Raw.h"

#include "Operations/PipelineOutput.h"
#include "Operations/SnapshotWrapper.h"
#include "Operations/TypedOutputs.h"

#include "Exporting/ExportHelper.h"

#include <stdexcept>

namespace Qyr::Oskel::DataModel {

IRaw::~IRaw() = default;

Raw::Raw(IImageOutput& output)
    : m_snapshot(std::make_unique<SnapshotWrapper>()),
      m_connection(std::make_unique<PipelineOutputConnection>(static_cast<IPipelineOutput&>(output),
                                                              m_snapshot->Input()))
{
}

Raw::~Raw()
{
    m_connection.reset();
    m_snapshot.reset();
}

void Raw::Export(const std::wstring& path, Exporting::ExportType type)
{
    if (type == Exporting::MRC)
        ExportMrc(path);
    else
        ExportTIFF(path, type);
}

ATL::CComPtr<Pixelbank::IRawImage2> Raw::GetSnapshot()
{
    return m_snapshot->GetComImage();
}

Filters::ImageDataFrame Raw::GetSnapshotData()
{
    Filters::ImageDataFrame frame;
    frame.image = m_snapshot->GetComImage();
    frame.metadata = m_snapshot->GetComImageMetadata();
    return frame;
}

void Raw::ExportTIFF(const std::wstring&, Exporting::ExportType type)
{
    // Also the answer for the rendered formats (PNG, JPEG, ...), which the view exports itself.
    throw std::runtime_error("The " + Exporting::ExportHelper::ExportTypeToString(type).toStdString()
                             + " export of raw images is not available.");
}

void Raw::ExportMrc(const std::wstring&)
{
    throw std::runtime_error("The MRC export of raw images is not available.");
}

} // namespace Qyr::Oskel::DataModel
