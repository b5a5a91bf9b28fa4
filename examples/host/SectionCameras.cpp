// The cameras on the simulated instrument server, reached as clients reach them: the instrument,
// its detector root, the camera collection. A camera is found by name, inserted and waited for
// (in simulated time), and its pixel size, read-out area, binning values and fractionation types
// printed; then whether the screen camera is there and reference images can be acquired, the scan
// engine's aligned raster sizes and the camera lengths of the present mode.
#include "DemoSection.h"

#include "Base/AlignedRasterSizesCollection.h"
#include "Base/Instrument.h"
#include "Core/CallPattern.h"
#include "Kelvo/CameraLength.h"
#include "Kelvo/Cameras.h"
#include "Kelvo/Optics.h"

#include <InstrumentServer/Cameras.h>
#include <InstrumentServer/InstrumentServer.h>
#include <Keelson/Logging.h>
#include <QyrClock/Clock.h>
#include <RaskAcquisitionLib/RaskAcquisitionLib.h>
#include <RaskAcquisitionScanLib/IScan.h>
#include <RaskInstrumentLib/RaskInstrumentLib.h>
#include <win32testing.h>

#include <algorithm>
#include <sstream>

namespace HostCameras {

using namespace Qyr::Tem::Kelvo;
namespace Server = Qyr::InstrumentServer;

std::string Size(const Qyr::Imaging::size_2d<int>& size) { return std::to_string(size.width) + "x" + std::to_string(size.height); }

// The scan engine's list of aligned raster sizes, as the scan engine receives it.
ATL::CComPtr<IUnknown> ServerRasterSizes()
{
    return MultiThreadedApartment::GetInstance()->Invoke([] {
        namespace InstrumentLib = Qyr::Tem::Rask4::Com::RaskInstrumentLib;
        namespace AcquisitionLib = Qyr::Tem::Rask4::Com::RaskAcquisitionLib;
        ATL::CComPtr<InstrumentLib::IInstrument4Connection> connection;
        Qyr::ThrowIfFailed(CoCreateInstance(InstrumentLib::CLSID_Instrument4Connection, nullptr, 23,
                                            __uuidof(InstrumentLib::IInstrument4Connection), reinterpret_cast<void**>(&connection)));
        ATL::CComPtr<IUnknown> instrument, scan, list;
        Qyr::ThrowIfFailed(connection->Connect());
        Qyr::ThrowIfFailed(connection->GetInstrument(&instrument));
        Qyr::ThrowIfFailed(Base::RequireAs<InstrumentLib::IInstrument>(instrument)->GetScan(&scan));
        Qyr::ThrowIfFailed(Base::RequireAs<Qyr::Tem::Rask4::Com::RaskAcquisitionScanLib::IScan>(scan)->GetAlignedRasterSizes(&list));
        return list;
    });
}

int Run(const QyrHost::Options&)
{
    QyrHost::Heading("Cameras: the collection, a camera's movements and properties, raster sizes and camera lengths");
    Win32Testing::ScopedRegistryRoot registry;
    Win32Testing::ScratchFolder scratch;
    const std::string log = scratch / "cameras.log";
    Logging::SetLogFile(std::wstring(log.begin(), log.end()));
    Server::Reset();
    Server::Install(scratch / "Server");
    Server::Set("Units.Scan", std::int32_t{-1});
    // What the server is set up with, to compare what the client reads through the server's objects.
    const auto setups = Server::DefaultCameras();
    QyrHost::Checks check;
    int result = 0;
    try {
        Qyr::Clock::ScopedSimulatedTime time;
        auto instrument = Base::Instrument::GetInstance();
        auto cameras = instrument->GetDetectors().GetCameraDetectors();
        if (!cameras)
            throw std::runtime_error("the server reports no camera lists");
        // 1. The cameras, in the collection's order: the server's default set, the screen camera last.
        check.Equal("cameras in the collection", setups.size(), cameras->Count());
        for (std::size_t i = 0; i < cameras->Count(); ++i) {
            auto& camera = (*cameras)[i];
            const bool isScreen = dynamic_cast<IVistrelDetector*>(&camera) != nullptr;
            QyrHost::Line("camera " + std::to_string(i) + ": " + QyrHost::Narrow(camera.Name()) + (isScreen ? " (screen camera)" : ""));
            check.Equal("camera " + std::to_string(i) + " is the screen camera", i + 1 == setups.size(), isScreen);
            if (i < setups.size() && !isScreen)
                check.Equal("camera " + std::to_string(i) + " name", setups[i].name, camera.Name());
        }
        // 2. One found by name, inserted and settled.
        ICameraDetector& camera = cameras->GetCameraDetector(L"Alpha Camera");
        const auto start = Qyr::Clock::SteadyNow();
        camera.Insert();
        camera.WaitForSettling();
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Qyr::Clock::SteadyNow() - start).count();
        const bool inserted = camera.GetInsertionState() == DetectorInsertionState::Inserted;
        QyrHost::Line(std::string("Alpha Camera ") + (inserted ? "inserted" : "NOT inserted") + " and settled after " +
                      std::to_string(waited) + " ms (simulated)");
        check.Equal("Alpha Camera insertion state", DetectorInsertionState::Inserted, camera.GetInsertionState());
        check.Equal("Alpha Camera insertion state on the server", std::int32_t{1}, Server::CameraInsertionState(L"Alpha Camera"));
        // Insert sleeps the movement (400 ms on the server's clock), WaitForSettling the settling (150 ms) after it.
        const auto& alpha = setups[0];
        check.Near("insert and settle (simulated ms)", static_cast<double>((alpha.movingTime + alpha.settlingTime).count()),
                   static_cast<double>(waited), 1.0);
        const auto pixel = camera.GetPixelSize();
        const auto area = camera.GetMaximumReadOutArea();
        std::ostringstream text;
        text << "pixel size " << pixel.width << " x " << pixel.height << " m; read-out area (" << area.left << ", " << area.top << ", "
             << area.right << ", " << area.bottom << ")";
        QyrHost::Line(text.str());
        check.Equal("pixel width (m)", alpha.pixelSize[0], static_cast<double>(pixel.width));
        check.Equal("pixel height (m)", alpha.pixelSize[1], static_cast<double>(pixel.height));
        check.Equal("read-out area left", alpha.readOutArea[0], static_cast<std::int32_t>(area.left));
        check.Equal("read-out area top", alpha.readOutArea[1], static_cast<std::int32_t>(area.top));
        check.Equal("read-out area right", alpha.readOutArea[2], static_cast<std::int32_t>(area.right));
        check.Equal("read-out area bottom", alpha.readOutArea[3], static_cast<std::int32_t>(area.bottom));
        std::string binnings, expectedBinnings;
        for (const auto& binning : camera.GetSupportedPixelBinningValues())
            binnings += (binnings.empty() ? "" : ", ") + Size(binning);
        for (const auto& [width, height] : alpha.binnings)
            expectedBinnings += (expectedBinnings.empty() ? "" : ", ") + std::to_string(width) + "x" + std::to_string(height);
        QyrHost::Line("binning values: " + binnings);
        check.Equal("binning values", expectedBinnings, binnings);
        std::string types;
        for (const auto type : camera.GetSupportedFractionationTypes())
            types += (types.empty() ? "" : ", ") + std::to_string(static_cast<int>(type));
        QyrHost::Line("fractionation types: " + types);
        // The server's kinds 0 (none), 2 (varidistant) and 3 (server default) as the client's types, in
        // the client's order; kind 1 (frames, of older servers) is left out.
        std::vector<int> kinds;
        for (const auto type : alpha.fractionationTypes)
            if (type != 1)
                kinds.push_back(static_cast<int>(type == 0 ? CameraFractionationType::None : static_cast<CameraFractionationType>(type)));
        std::sort(kinds.begin(), kinds.end());
        std::string expectedTypes;
        for (const int kind : kinds)
            expectedTypes += (expectedTypes.empty() ? "" : ", ") + std::to_string(kind);
        check.Equal("fractionation types", expectedTypes, types);
        // 3. The screen camera and reference images.
        QyrHost::Line(std::string("screen camera available: ") + (instrument->GetConfiguration().IsVistrelAvailable() ? "yes" : "no"));
        QyrHost::Line(std::string("reference images supported: ") +
                      (instrument->GetDetectors().GetAcquisitionObjectModelService().IsSupported() ? "yes" : "no"));
        check.Equal("screen camera available", true, instrument->GetConfiguration().IsVistrelAvailable());
        check.Equal("reference images supported", true, instrument->GetDetectors().GetAcquisitionObjectModelService().IsSupported());
        // 4. The aligned raster sizes and the camera lengths of the present mode.
        Base::AlignedRasterSizesCollection sizes(ServerRasterSizes().p);
        std::string rasters;
        for (std::size_t i = 0; i < sizes.Count(); ++i)
            rasters += (rasters.empty() ? "" : ", ") + Size(sizes[i]);
        QyrHost::Line("aligned raster sizes: " + rasters);
        check.Equal("aligned raster sizes (the server's default)", std::string("512x512, 1024x1024, 2048x2048"), rasters);
        IColumn& column = instrument->GetColumn();
        auto lengths = column.GetOptics().GetCameraLengths(column.GetMode());
        std::ostringstream lengthText;
        for (std::size_t i = 0; i < lengths->Count(); ++i)
            lengthText << (i ? ", " : "") << (*lengths)[i]->GetNominalCameraLength();
        QyrHost::Line("camera lengths of the present mode (m): " + lengthText.str());
        // The lengths are the column's table: check that there are some, each positive and longer than the one before.
        check.That("camera lengths of the present mode", lengths->Count() > 0, "none");
        for (std::size_t i = 0; i < lengths->Count(); ++i) {
            const double length = (*lengths)[i]->GetNominalCameraLength();
            check.That("camera length " + std::to_string(i) + " positive and ascending",
                       length > 0 && (i == 0 || length > (*lengths)[i - 1]->GetNominalCameraLength()), QyrHost::Show(length));
        }
    } catch (const std::exception& e) {
        QyrHost::Line(std::string("failed: ") + e.what());
        result = 1;
    }
    Server::Uninstall();
    Server::Reset();
    Logging::ResetConfiguration();
    return result != 0 ? result : check.Result();
}

const QyrHost::RegisterSection camerasSectionRegistration(89, "cameras", Run);

} // namespace HostCameras
