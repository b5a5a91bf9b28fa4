#pragma once
// The spectra features' tests read spectrum outputs as a display reads them: the last spectrum
// through a data-access filter linked to the output's pipeline source, and its calibration as its
// spectrum info and as its metadata give it.

#include "Operations/PipelineOutput.h"
#include "Operations/TypedOutputs.h"
#include "Pipeline/PipelineEnds.h"
#include "Spectra/EnergyAxis.h"

#include "Metadata/Metadata.h"
#include "MetadataCom/MetadataConversion.h"
#include "MetadataLib/MetadataLib.h"

#include "chromaline/Chromaline.h"
#include "conduvia/Conduvia.h"
#include "flumen/Flumen.h"

#include <objbase.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace SpectraFeaturesTestSupport {

using Qyr::Oskel::DataModel::IPipelineOutput;
using Qyr::Oskel::DataModel::ISpectrumOutput;

// What a display of a spectrum output reads: the last spectrum through a data-access filter.
class Tap
{
public:
    explicit Tap(ISpectrumOutput& output)
    {
        EXPECT_EQ(::CoCreateInstance(Conduvia::CLSID_DataAccessFilter, nullptr, CLSCTX_ALL,
                                     __uuidof(Conduvia::IDataAccessFilter), reinterpret_cast<void**>(&m_access)),
                  S_OK);
        auto source = std::dynamic_pointer_cast<Qyr::Oskel::Pipeline::ImagingPipelineSource>(
            dynamic_cast<IPipelineOutput&>(output).GetSource());
        EXPECT_TRUE(source);
        ATL::CComPtr<Flumen::IPipelineInput> input;
        EXPECT_EQ(m_access->get_Input(&input), S_OK);
        EXPECT_EQ(input->Connect(source->GetPipelineSource()), S_OK);
    }
    // The counts of the last spectrum (empty before the first).
    std::vector<double> Last()
    {
        m_access->Flush();
        ATL::CComPtr<IUnknown> data;
        if (FAILED(m_access->GetData(&data)) || !data)
            return {};
        ATL::CComQIPtr<Chromaline::ISpectrum> spectrum(data);
        if (!spectrum)
            return {};
        Chromaline::SpectrumEncoding encoding{};
        LONG bins = 0;
        ATL::CComPtr<Chromaline::ISpectrumBuffer> buffer;
        void* samples = nullptr;
        spectrum->get_Encoding(&encoding);
        spectrum->get_BinCount(&bins);
        spectrum->get_Buffer(&buffer);
        buffer->GetData(&samples);
        std::vector<double> counts(static_cast<std::size_t>(bins));
        for (LONG i = 0; i < bins; ++i)
            counts[static_cast<std::size_t>(i)] =
                encoding == Chromaline::SpectrumEncoding_UInt32 ? static_cast<const std::uint32_t*>(samples)[i]
                : encoding == Chromaline::SpectrumEncoding_Float32 ? static_cast<const float*>(samples)[i]
                                                                   : static_cast<const double*>(samples)[i];
        return counts;
    }

    // The offset and dispersion (eV) of the last spectrum's calibration ({NaN, NaN} before the
    // first).
    std::pair<double, double> Calibration()
    {
        m_access->Flush();
        ATL::CComPtr<IUnknown> data;
        ATL::CComPtr<Chromaline::ISpectrumInfo> info;
        double offset = std::numeric_limits<double>::quiet_NaN(), dispersion = offset;
        if (FAILED(m_access->GetData(&data)) || !data)
            return {offset, dispersion};
        ATL::CComQIPtr<Chromaline::ISpectrum> spectrum(data);
        if (!spectrum || FAILED(spectrum->get_SpectrumInfo(&info)) || !info)
            return {offset, dispersion};
        info->get_Offset(&offset);
        info->get_Dispersion(&dispersion);
        return {offset, dispersion};
    }

    // The offset and dispersion (eV) the last spectrum's metadata give it, as the quantification
    // and the displays read them: its first analytical detector with both ({NaN, NaN} when the
    // spectrum has no metadata or no such detector).
    std::pair<double, double> MetadataCalibration()
    {
        m_access->Flush();
        const double none = std::numeric_limits<double>::quiet_NaN();
        ATL::CComPtr<IUnknown> data;
        if (FAILED(m_access->get_Metadata(&data)) || !data)
            return {none, none};
        ATL::CComQIPtr<::MetadataLib::IMetadata> metadata(data);
        if (!metadata)
            return {none, none};
        const auto record = Qyr::MetadataLib::Com::Conversion::FromComMetadata(metadata);
        if (!Qyr::Oskel::DataModel::EnergyAxis::ContainsAnalyticalDetector(record))
            return {none, none};
        const Qyr::Oskel::DataModel::EnergyAxis axis(record, 1);
        return {axis.Offset(), axis.Dispersion()};
    }

private:
    ATL::CComPtr<Conduvia::IDataAccessFilter> m_access;
};

} // namespace SpectraFeaturesTestSupport
