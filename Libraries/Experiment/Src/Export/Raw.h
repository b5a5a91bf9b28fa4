#pragma once
// Raw access to the image behind an image output: the last image (and its metadata) that passed
// the output, taken through a snapshot tap that follows the output's source, and its unrendered
// export: as an MRC2014 file through the raw-image library's MRC writer, or as a TIFF file.
// Export failures are raised as std::exception; nothing is logged here.

#include "ExperimentExport.h"

#include "StartupTables/StartupTables.h"
#include "filters/ImageData.h"

#include <atlbase.h>

#include <cstdint>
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
    // How a TIFF export writes 32-bit float images.
    enum ConvertFloatToUint16 : std::int32_t {
        // Normalised to [0, 1] and written as 16-bit samples (NaN samples become 0).
        Convert = 0,
        // Written as 32-bit floats.
        Keep = 1,
    };

    virtual ~IRaw();
    // TIFF16 (4): ExportTIFF with Convert; TIFF (5): ExportTIFF with Keep; MRC (6): ExportMrc;
    // any other type: std::runtime_error "Unsupported export format.".
    virtual void Export(const std::wstring& path, Exporting::ExportType type) = 0;
    // Null before any image passed.
    virtual ATL::CComPtr<Pixelbank::IRawImage2> GetSnapshot() const = 0;
    // Empty image and metadata before any image passed.
    virtual Filters::ImageDataFrame GetSnapshotData() const = 0;

private:
    virtual void ExportTIFF(const std::wstring& path, ConvertFloatToUint16 conversion) = 0;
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

    void Export(const std::wstring& path, Exporting::ExportType type) override;
    ATL::CComPtr<Pixelbank::IRawImage2> GetSnapshot() const override;
    Filters::ImageDataFrame GetSnapshotData() const override;

private:
    // A nil Core GUID is replaced by a random one in the file. "Invalid image size." and
    // "Unsupported format for export." (pixel types other than UInt16, Int8, Int16 and Float32)
    // before any file is opened; the TIFF writer's failures pass unchanged.
    void ExportTIFF(const std::wstring& path, ConvertFloatToUint16 conversion) override;
    // Creates the folders of the path, then writes the frame with its metadata (the start time
    // as acquisition time when that is zero, the application's name and version) through the
    // MRC writer {75B787ED-...}. A failure closes a writer already made, then passes on.
    void ExportMrc(const std::wstring& path) override;

    std::unique_ptr<SnapshotWrapper> m_snapshot;
    std::unique_ptr<PipelineOutputConnection> m_connection;
};

} // namespace Qyr::Oskel::DataModel
