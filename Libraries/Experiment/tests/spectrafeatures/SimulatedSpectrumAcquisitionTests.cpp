/*
 * Checks a simulated source of EDS and EELS spectra by itself, apart from the features that read
 * it. The first test looks at what the acquisition holds: one source per detector, and counts
 * shared out among the segments, with segment 0 standing for the whole detector and 1 to 6 for its
 * parts. The second looks at what leaves it: the metadata of the EDS frames, and one EELS spectrum
 * followed through a connected data-access filter. Both join a COM apartment before building the
 * acquisition, so that its COM objects are released before the apartment is left.
 */
#include "HostSimulation/SimulatedSpectrumAcquisition.h"
#include "Metadata/Metadata.h"
#include "MetadataCom/MetadataConversion.h"
#include "Pipeline/PipelineEnds.h"
#include "chromaline/Chromaline.h"
#include "conduvia/Conduvia.h"
#include "flumen/Flumen.h"
#include "SpectraFeaturesTestSupport.h"

#include <objbase.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <stdexcept>

namespace SimulatedSpectrumAcquisitionTests {

using Qyr::Platform::HostSimulation::SimulatedSpectrumAcquisition;

using SpectraFeaturesTestSupport::ComApartment;

TEST(SimulatedSpectrumAcquisition, SegmentsShareTheFilmSpectrumAndTheWholeDetectorCountsThemAll)
{
    ComApartment apartment;
    // The six shares go to segments 1 to 6 in order: segment 1 gets 0.5, segments 2 and 3 get 0.25
    // each, and segments 4 to 6 stay empty.
    SimulatedSpectrumAcquisition acquisition({{14, 0.6}, {29, 0.4}}, {0.5, 0.25, 0.25, 0.0, 0.0, 0.0});

    // Eight sources: the whole detector, six segments, the spectrometer; each one distinct.
    const auto sources = acquisition.GetSources();
    EXPECT_EQ(sources.size(), 8u);
    for (int segment = 0; segment <= SimulatedSpectrumAcquisition::SegmentCount; ++segment) {
        const auto source = acquisition.GetSource(SimulatedSpectrumAcquisition::EdsDetector(segment));
        ASSERT_TRUE(source) << segment;
        // Comparing shared pointers compares addresses, so the single lookup and the map have to
        // hand out the same source object.
        EXPECT_EQ(sources.at(SimulatedSpectrumAcquisition::EdsDetector(segment)), source);
    }
    EXPECT_TRUE(acquisition.GetSource(SimulatedSpectrumAcquisition::EelsDetector()));
    EXPECT_EQ(SimulatedSpectrumAcquisition::EdsDetector(0).GetKind(), Qyr::Oskel::Types::DetectorKind::Analytical);
    EXPECT_EQ(SimulatedSpectrumAcquisition::EelsDetector().GetName(), "EELS");

    // Segment 1 holds twice what segment 2 holds (to a count); empty shares count nothing.
    double first = 0, second = 0, whole = 0, fourth = 0;
    for (int c = 0; c < SimulatedSpectrumAcquisition::Channels; ++c) {
        first += acquisition.SegmentCounts(1)[c];
        second += acquisition.SegmentCounts(2)[c];
        fourth += acquisition.SegmentCounts(4)[c];
        whole += acquisition.SegmentCounts(0)[c];
        // The comparison is exact: the whole detector must be the sum of the segments' counts, not
        // a spectrum rounded separately. Segments 4 to 6 can be left out because their shares are
        // zero.
        EXPECT_EQ(acquisition.SegmentCounts(0)[c], acquisition.SegmentCounts(1)[c] + acquisition.SegmentCounts(2)[c] +
                                                       acquisition.SegmentCounts(3)[c])
            << c;
    }
    // Without this lower bound the ratio below would also hold for two empty spectra.
    EXPECT_GT(second, 1000.0);
    // Rounding may cost one count per channel: 2.3 and 4.6 become 2 and 5, which is one off the
    // exact double. Summed over the spectrum, that allows a difference of as many counts as there
    // are channels.
    EXPECT_NEAR(first, 2 * second, SimulatedSpectrumAcquisition::Channels);
    EXPECT_EQ(fourth, 0.0);
    EXPECT_GT(whole, first);

    EXPECT_THROW(acquisition.SegmentCounts(7), std::out_of_range);
    EXPECT_THROW(SimulatedSpectrumAcquisition({{14, 1.0}}, {0.5, -0.1, 0, 0, 0, 0}), std::invalid_argument);
    // No consumer is connected to any source here, and acquiring has to work all the same.
    EXPECT_NO_THROW(acquisition.Acquire(2));
}

// The frames carry the calibrations the counts were made on. The EDS frames' metadata give the
// whole detector and its six segments 10 eV per channel from 0 eV; the spectrometer's spectra come
// with 1 eV per channel and an EELS record, and on that axis their zero-loss peak (the largest
// count) lies within half a channel of 0 eV.
TEST(SimulatedSpectrumAcquisition, EachFrameCarriesTheCalibrationOfItsDetector)
{
    ComApartment apartment;
    SimulatedSpectrumAcquisition acquisition({{14, 0.6}, {29, 0.4}}, {0.5, 0.25, 0.25, 0.0, 0.0, 0.0});
    const auto record = Qyr::MetadataLib::Com::Conversion::FromComMetadata(acquisition.EdsMetadata());
    std::set<std::string> names;
    for (const auto& detector : record.Detectors) {
        const auto* analytical = dynamic_cast<const Qyr::MetadataLib::AnalyticalDetector*>(detector.get());
        // Fatal, because the lines below dereference the pointer, which is null for a detector of
        // another kind.
        ASSERT_NE(analytical, nullptr);
        names.insert(analytical->DetectorName);
        ASSERT_TRUE(analytical->OffsetEnergy && analytical->Dispersion) << analytical->DetectorName;
        EXPECT_EQ(*analytical->OffsetEnergy, SimulatedSpectrumAcquisition::EdsOffset) << analytical->DetectorName;
        EXPECT_EQ(*analytical->Dispersion, SimulatedSpectrumAcquisition::EdsDispersion) << analytical->DetectorName;
    }
    EXPECT_EQ(names, (std::set<std::string>{"EDS", "EDS1", "EDS2", "EDS3", "EDS4", "EDS5", "EDS6"}));

    // What the spectrometer sends, through a data-access filter.
    ATL::CComPtr<Conduvia::IDataAccessFilter> access;
    ASSERT_EQ(::CoCreateInstance(Conduvia::CLSID_DataAccessFilter, nullptr, CLSCTX_ALL, __uuidof(Conduvia::IDataAccessFilter),
                                 reinterpret_cast<void**>(&access)),
              S_OK);
    const auto source = std::dynamic_pointer_cast<Qyr::Oskel::Pipeline::ImagingPipelineSource>(
        acquisition.GetSource(SimulatedSpectrumAcquisition::EelsDetector()));
    ASSERT_TRUE(source);
    ATL::CComPtr<Flumen::IPipelineInput> input;
    ASSERT_EQ(access->get_Input(&input), S_OK);
    // The connection has to stand before the acquisition starts, since the one frame is sent
    // during Acquire.
    ASSERT_EQ(input->Connect(source->GetPipelineSource()), S_OK);
    acquisition.Acquire(1);
    ASSERT_EQ(access->Flush(), S_OK);
    ATL::CComPtr<IUnknown> data;
    ASSERT_EQ(access->GetData(&data), S_OK);
    // The constructor asks the object for the interface and leaves the pointer null if it is not
    // supported, hence the check on the pointer instead of a result code.
    ATL::CComQIPtr<Chromaline::ISpectrum> spectrum(data);
    ASSERT_TRUE(spectrum);
    ATL::CComPtr<Chromaline::ISpectrumInfo> info;
    ASSERT_EQ(spectrum->get_SpectrumInfo(&info), S_OK);
    double offset = 0, dispersion = 0;
    info->get_Offset(&offset);
    info->get_Dispersion(&dispersion);
    EXPECT_EQ(offset, SimulatedSpectrumAcquisition::EelsOffset);
    EXPECT_EQ(dispersion, SimulatedSpectrumAcquisition::EelsDispersion);
    ATL::CComPtr<Chromaline::ISpectrumAcquisitionInfo> acquired;
    ASSERT_EQ(info->get_AcquisitionInfo(&acquired), S_OK);
    EXPECT_TRUE(ATL::CComQIPtr<Chromaline::IEelsSpectrumAcquisitionInfo>(acquired));
    EXPECT_FALSE(ATL::CComQIPtr<Chromaline::IEdxSpectrumAcquisitionInfo>(acquired));
    const auto& counts = acquisition.EelsCounts();
    const auto peak = static_cast<double>(std::max_element(counts.begin(), counts.end()) - counts.begin());
    // Adding 0.5 gives the energy at the channel's centre. With an offset of -20 and 1 eV per
    // channel, a peak in channel 20 would lie at 0.5 eV, which is just within the tolerance.
    EXPECT_NEAR(offset + (peak + 0.5) * dispersion, 0.0, 0.5 * dispersion);
    input->Disconnect();
}

} // namespace SimulatedSpectrumAcquisitionTests
