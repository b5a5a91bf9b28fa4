/*
 * Turns the spectrum cube of an experiment into Lispix files in one of three layouts. The export
 * function takes a view of the compressed image under the cube's read access, then hands that view
 * to the writer chosen by the type. The helpers serve the edges of this path: one shortens the
 * path for the log, the other digs the scan width out of the COM metadata for the binned layout.
 */
#include "Export/LispixExport.h"

#include "Experiment/Experiment.h"
#include "ExperimentLogger.h"
#include "Features/FeatureNetwork.h"
#include "Features/SIFeature.h"
#include "Spectra/ComSpectrumImageView.h"
#include "Spectra/SpectrumCube.h"

#include "Diagnostics/ScopedLogger.h"
#include "Diagnostics/Logger.h"
#include "spectrum/Lispix.h"

#include "ComErrors/HResultException.h"
#include "MetadataLib/MetadataLib.h"
#include "win32text.h"

#include <atlbase.h>
#include <boost/log/sources/record_ostream.hpp>

namespace Qyr::Oskel::DataModel {

namespace LispixExportDetail {

constexpr const char* kFunctionName = "Qyr::Oskel::DataModel::ExportExperimentSpectrumImageAsLispix";

// Both separators count, and a path without one is returned whole: "C:\data/map" gives "map".
std::wstring FileNamePart(const std::wstring& path)
{
    const auto separator = path.find_last_of(L"\\/");
    return separator == std::wstring::npos ? path : path.substr(separator + 1);
}

// The width (metres) of the cube's full scan field of view; 0 when the metadata holds none.
double FullScanFieldWidth(::MetadataLib::IMetadata* metadata)
{
    if (!metadata)
        return 0.0;
    ATL::CComPtr<::MetadataLib::IOptics> optics;
    Qyr::ThrowIfFailed(metadata->get_Optics(&optics));
    // Absent data and failed calls part ways here: a null object or an unset value gives 0, while
    // a failing HRESULT throws. The caller can therefore read 0 as "no width known".
    if (!optics)
        return 0.0;
    ATL::CComPtr<QyrComTypesLib::IOptionalFloatVector2D> field;
    Qyr::ThrowIfFailed(optics->get_FullScanFieldOfView(&field));
    if (!field)
        return 0.0;
    // The optional field can exist without holding a value, so its flag is asked before the value
    // is read.
    VARIANT_BOOL present = VARIANT_FALSE;
    Qyr::ThrowIfFailed(field->get_HasValue(&present));
    if (present == VARIANT_FALSE)
        return 0.0;
    ATL::CComPtr<QyrComTypesLib::IFloatVector2D> value;
    Qyr::ThrowIfFailed(field->get_Value(&value));
    if (!value)
        return 0.0;
    double width = 0.0;
    Qyr::ThrowIfFailed(value->get_X(&width));
    return width;
}

} // namespace LispixExportDetail

void ExportExperimentSpectrumImageAsLispix(Experiment& experiment, const std::wstring& path, const LispixExportType& type)
{
    ScopedLogger trace(ExperimentLogger(), LispixExportDetail::kFunctionName);
    const auto features = experiment.GetFeatureNetwork().GetFeaturesOfType<SIFeature>();
    if (features.empty()) {
        BOOST_LOG_SEV(ExperimentLogger(), Logger::warning)
            << "The exported file " << Win32Text::ToUtf8(LispixExportDetail::FileNamePart(path))
            << " has no SIFeature. Export aborted.";
        return;
    }
    SpectrumCube& cube = features.front()->GetSpectrumCube();

    // The view keeps its own reference to the compressed image: the cube's lock goes back before
    // a file is written. During a scan the export writes what the cube holds so far, and the scan
    // goes on into the cube.
    Imaging::Brix::ComCompressedSpectrumImageView view;
    {
        SpectrumCube::CubeAccess access = cube.GetSnapshotReadAccess();
        view.Attach(access.get());
        access.Release();
    }

    switch (type) {
    case 0:
        Imaging::Spectrum::ExportLispixByVector(view, path);
        break;
    case 1:
        Imaging::Spectrum::ExportLispixByImage(view, path);
        break;
    case 2: {
        const double width = LispixExportDetail::FullScanFieldWidth(cube.GetMetadata());
        // The magnification is 0.1 m divided by the field width: a field of 1e-6 m gives 100000.
        // The test for 0 keeps a missing width from becoming an infinite magnification.
        const double magnification = width != 0.0 ? 0.1 / width : 0.0;
        Imaging::Spectrum::ExportLispixBinned(view, path, magnification, width);
        break;
    }
    default:
        BOOST_LOG_SEV(ExperimentLogger(), Logger::warning)
            << "While exporting to Lispix standard, an unknown LispixExportType was provided.";
        break;
    }
}

} // namespace Qyr::Oskel::DataModel
