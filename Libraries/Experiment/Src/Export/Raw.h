#pragma once
// Raw access to the image behind an image output: the last image (and its metadata) that passed
// the output, taken through a snapshot tap that follows the output's source, and the export of
// that image to a file. Export failures are raised as std::exception.

#include "ExperimentExport.h"

#include "StartupTables/StartupTables.h"
#include "filters/ImageData.h"

#include <atlbase.h>

#include <memory>
#include <string>

namespace Pixelbank {
struct IRawImage2;
}

namespace Qyr::Oskel::DataModel {

class IImageOutput;
class PipelineOutputConnection;
class SnapshotWrapper;

class EXPERIMENT_EXPORT IRaw
{
public:
    virtual ~IRaw();
    virtual void Export(const std::wstring& path, Exporting::ExportType type) = 0;
    // Null before any image passed.
    virtual ATL::CComPtr<Pixelbank::IRawImage2> GetSnapshot() = 0;
    // Empty image and metadata before any image passed.
    virtual Filters::ImageDataFrame GetSnapshotData() = 0;

private:
    virtual void ExportTIFF(const std::wstring& path, Exporting::ExportType type) = 0;
    virtual void ExportMrc(const std::wstring& path) = 0;
};

class EXPERIMENT_EXPORT Raw : public IRaw
{
public:
    // Taps the output's source; the tap follows later changes of that source.
    explicit Raw(IImageOutput& output);
    ~Raw() override;
    Raw(const Raw&) = delete;
    Raw& operator=(const Raw&) = delete;

    // The file export of raw images comes with the experiment's export; until it is there every
    // type raises std::runtime_error naming the export that is not available.
    void Export(const std::wstring& path, Exporting::ExportType type) override;
    ATL::CComPtr<Pixelbank::IRawImage2> GetSnapshot() override;
    Filters::ImageDataFrame GetSnapshotData() override;

private:
    void ExportTIFF(const std::wstring& path, Exporting::ExportType type) override;
    void ExportMrc(const std::wstring& path) override;

    std::unique_ptr<SnapshotWrapper> m_snapshot;
    std::unique_ptr<PipelineOutputConnection> m_connection;
};

} // namespace Qyr::Oskel::DataModel
