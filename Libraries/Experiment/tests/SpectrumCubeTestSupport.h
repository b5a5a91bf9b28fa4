/*
 * Fills a cube in one call from a plain description of its shape, with the same counts every time.
 * The size, energy axis and detector metadata are prepared first, Create then sets up the storage,
 * and the events follow as a table of x, y and channel. COM has to be initialised by the caller,
 * since several of the objects involved are COM objects.
 */
#pragma once
// A small stored EDS cube for the feature tests: two phases, counts in one channel on the left
// half of the image and in another on the right, with an EDS calibration of 20 eV per channel.

#include "Spectra/SafeArray.h"
#include "Spectra/SpectrumCube.h"

#include "CheckedCoCreateInstance.h"
#include "Metadata/Metadata.h"
#include "MetadataCom/MetadataConversion.h"
#include "MetadataLib/MetadataLib.h"
#include "chromaline/Chromaline.h"

#include <gtest/gtest.h>

#include <atlbase.h>

#include <cstdint>
#include <memory>

namespace SpectrumCubeTestSupport {

// The defaults give 32 events, at 400 eV on the left and 800 eV on the right. Both channels have
// to stay below bins.
struct TwoPhaseCube
{
    int width = 4;
    int height = 2;
    int bins = 64;
    int events = 4;            // per pixel
    int leftChannel = 20;
    int rightChannel = 40;
};

inline void FillCube(Qyr::Oskel::DataModel::SpectrumCube& cube, const TwoPhaseCube& shape = {})
{
    auto size = Qyr::CheckedCoCreateInstance<QyrComTypesLib::ISize2DInt>(QyrComTypesLib::CLSID_Size2DInt);
    size->put_Width(shape.width);
    size->put_Height(shape.height);
    auto factory = Qyr::CheckedCoCreateInstance<Chromaline::ISpectrumImageFactory>(Chromaline::CLSID_SpectrumImageFactory);
    ATL::CComPtr<Chromaline::ISpectrumInfo> info;
    factory->CreateSpectrumInfo(&info);
    info->put_Offset(0.0);
    info->put_Dispersion(20.0);
    // Derived from the bin count: 64 channels of 20 eV end at 1280 eV.
    info->put_StopEnergy(20.0 * shape.bins);
    Qyr::MetadataLib::Metadata record;
    record.Optics.AccelerationVoltage = 200e3;
    record.BinaryResult.Detector = "EDS";
    auto detector = std::make_unique<Qyr::MetadataLib::AnalyticalDetector>();
    detector->DetectorName = "EDS";
    detector->Enabled = true;
    // Repeats the dispersion and offset of the spectrum info above; the two places have to be
    // changed together.
    detector->Dispersion = 20.0;
    detector->OffsetEnergy = 0.0;
    record.Detectors.push_back(std::move(detector));
    auto metadata = Qyr::CheckedCoCreateInstance<::MetadataLib::IMetadata>(::MetadataLib::CLSID_Metadata);
    Qyr::MetadataLib::Com::Conversion::ToComMetadata(record, metadata);
    cube.Create(size, shape.bins, Chromaline::SpectrumEncoding_UInt16, info, metadata);
    const LONG total = shape.width * shape.height * shape.events;
    Qyr::SafeArray array(VT_UI2, {SAFEARRAYBOUND{static_cast<ULONG>(total), 0}, SAFEARRAYBOUND{3, 0}});
    LONG k = 0;
    for (int y = 0; y < shape.height; ++y)
        for (int x = 0; x < shape.width; ++x)
            for (int e = 0; e < shape.events; ++e, ++k) {
                // Integer division sets the border between the phases: width 4 puts columns 0 and
                // 1 on the left, and width 5 gives two left and three right.
                const std::uint16_t values[3] = {
                    static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y),
                    static_cast<std::uint16_t>(x < shape.width / 2 ? shape.leftChannel : shape.rightChannel)};
                for (LONG c = 0; c < 3; ++c) {
                    LONG index[2] = {k, c};
                    ::SafeArrayPutElement(array.get(), index, const_cast<std::uint16_t*>(&values[c]));
                }
            }
    auto write = cube.GetWriteAccess();
    // The count is in values, three per event, so 96 by default. If this fails, only FillCube
    // returns and the calling test continues.
    ASSERT_EQ(write.get()->AddEvents(array.get(), 3 * total), S_OK);
}

} // namespace SpectrumCubeTestSupport
