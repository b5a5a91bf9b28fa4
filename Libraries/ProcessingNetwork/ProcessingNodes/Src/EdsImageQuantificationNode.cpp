// The EDS image quantification node (see EdsImageQuantificationNode.h).
#include "EdsImageQuantificationNode.h"

#include "CheckedCoCreateInstance.h"
#include "Pipeline/PipelineEnds.h"

#include "ComErrors/HResultException.h"
#include "Diagnostics/Exception.h"
#include "conduvia/Conduvia.h"
#include "conduvia/EdxQuantification.h"

#include <oleauto.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace Qyr::Oskel::DataProcessing {

IEdsImageQuantificationNode::~IEdsImageQuantificationNode() = default;

namespace EdsImageQuantificationNodeDetail {

// Decoupling capacity between acquisition and quantification: 50 MiB.
constexpr LONGLONG kDecouplingCapacity = 52428800;
// Fast-mapping windows are the line energies +- 5 peak widths.
constexpr double kWindowWidthFactor = 5.0;
constexpr int kChannelCount = 4096;

// A 2 x n VT_I4 array of the windows, first and last channel of each side by side.
SAFEARRAY* WindowArray(const std::vector<ChannelWindow>& windows)
{
    if (windows.size() > 4294967295ull)
        throw std::range_error("Value too large");
    SAFEARRAYBOUND bounds[2] = {{2, 0}, {static_cast<ULONG>(windows.size()), 0}};
    SAFEARRAY* array = ::SafeArrayCreate(VT_I4, 2, bounds);
    if (!array)
        throw std::bad_alloc();
    if (::SafeArrayGetDim(array) != 2) {
        ::SafeArrayDestroy(array);
        throw std::invalid_argument("SafeArray dimension mismatch");
    }
    void* raw = nullptr;
    ::SafeArrayAccessData(array, &raw);
    auto* data = static_cast<LONG*>(raw);
    for (std::size_t i = 0; i < windows.size(); ++i) {
        data[2 * i] = windows[i].first;
        data[2 * i + 1] = windows[i].last;
    }
    ::SafeArrayUnaccessData(array);
    return array;
}

} // namespace EdsImageQuantificationNodeDetail

EdsImageQuantificationNode::EdsImageQuantificationNode()
    : Node(true, true), m_progress(std::make_shared<fastsignals::signal<void(double)>>())
{
    using namespace EdsImageQuantificationNodeDetail;
    m_filter = CheckedCoCreateInstance<Conduvia::IEdxQuantificationFilter>(Conduvia::CLSID_EdxQuantificationFilter);
    m_decoupling = CheckedCoCreateInstance<Conduvia::IDecouplingQueueFilter>(Conduvia::CLSID_DecouplingQueueFilter);
    m_metadataAccess = CheckedCoCreateInstance<Conduvia::IDataAccessFilter>(Conduvia::CLSID_DataAccessFilter);
    CheckMtaApartment();

    ThrowIfFailed(m_decoupling->put_Switch(1), "IDecouplingQueueFilter::put_Switch");
    ATL::CComPtr<Flumen::IPipelineInput> decouplingInput;
    ThrowIfFailed(m_decoupling->get_Input(&decouplingInput), "IDecouplingQueueFilter::get_Input");
    SetSink(1, std::make_shared<Pipeline::ImagingPipelineSink>(decouplingInput));
    ATL::CComPtr<Flumen::IPipelineInput> metadataInput;
    ThrowIfFailed(m_metadataAccess->get_Input(&metadataInput), "IDataAccessFilter::get_Input");
    SetSink(2, std::make_shared<Pipeline::ImagingPipelineSink>(metadataInput));
    ThrowIfFailed(m_decoupling->put_Capacity(kDecouplingCapacity), "IDecouplingQueueFilter::put_Capacity");
    ATL::CComPtr<Flumen::IPipelineSource> decoupled;
    ThrowIfFailed(m_decoupling->get_Output(&decoupled), "IDecouplingQueueFilter::get_Output");
    ATL::CComPtr<Flumen::IPipelineInput> filterInput;
    ThrowIfFailed(m_filter->get_Input(&filterInput), "IEdxQuantificationFilter::get_Input");
    ThrowIfFailed(filterInput->Connect(decoupled), "IPipelineInput::Connect");

    ApplyFastMappingSettings();
    BuildOutputs();
}

EdsImageQuantificationNode::~EdsImageQuantificationNode()
{
    CheckMtaApartment();
    for (const auto id : GetSourceIds())
        RemoveSource(id);
    m_metadataAccess.Release();
    m_decoupling.Release();
    m_filter.Release();
}

std::shared_ptr<Pipeline::ISink> EdsImageQuantificationNode::GetSink(std::size_t id)
{
    CheckMtaApartment();
    return GetInput(id);
}

std::shared_ptr<Pipeline::ISource> EdsImageQuantificationNode::GetSource(std::size_t id)
{
    CheckMtaApartment();
    if (auto source = GetOutput(id))
        return source;
    ATL::CComPtr<Flumen::IPipelinePins> outputs;
    ThrowIfFailed(m_filter->get_Outputs(&outputs), "IEdxQuantificationFilter::get_Outputs");
    ATL::CComPtr<IDispatch> pin;
    ThrowIfFailed(outputs->get_Item(static_cast<LONG>(id), &pin), "IPipelinePins::get_Item");
    ATL::CComQIPtr<Flumen::IPipelineSource> source(pin);
    if (!source)
        ThrowIfFailed(E_NOINTERFACE, "IPipelinePins::get_Item");
    return std::make_shared<Pipeline::ImagingPipelineSource>(source);
}

void EdsImageQuantificationNode::SetSettings(const ISettings&)
{
    CheckMtaApartment();
}

void EdsImageQuantificationNode::SetEnergyCalibration(double offset, double dispersion)
{
    if (offset == m_offset && dispersion == m_dispersion)
        return;
    m_offset = offset;
    m_dispersion = dispersion;
    m_fastMappingPending = true;
}

void EdsImageQuantificationNode::SetOutputFamilies(const std::vector<Imaging::Brix::EnabledFamily>& families)
{
    m_settings.quantifierSettings.enabledFamilies = families;
    m_fullQuantificationPending = true;
}

void EdsImageQuantificationNode::SetEnergyLines(const std::vector<Imaging::Brix::LineIdentifier>& lines)
{
    m_settings.quantifierSettings.energyLines = lines;
    m_fastMappingPending = true;
}

void EdsImageQuantificationNode::SetPeakIds(const std::vector<Imaging::Brix::LineIdentifier>& lines)
{
    m_settings.quantifierSettings.peakLines = lines;
    m_fullQuantificationPending = true;
}

void EdsImageQuantificationNode::SetIonizationCrossSectionMethod(std::int32_t method)
{
    m_settings.quantifierSettings.ionizationCrossSectionMethod =
        static_cast<Imaging::Brix::EDX_IonizationCrossSectionMethods>(method);
}

void EdsImageQuantificationNode::SetAbsorptionCorrection(const AbsorptionCorrectionSettings& settings)
{
    m_settings.quantifierSettings.absorptionCorrection = settings.type == 2;
    m_settings.sampleThickness = settings.sampleThickness;
    m_settings.sampleDensity = settings.sampleDensity;
}

void EdsImageQuantificationNode::SetBackground(std::int32_t method, bool useWindows,
                                               const std::vector<Imaging::Brix::EnergyWindow>& windows,
                                               std::int32_t parameter)
{
    auto& quantifier = m_settings.quantifierSettings;
    quantifier.backgroundMethod = BackgroundMethod{method == 1 ? 2 : method == 2 ? 1 : 0};
    if (useWindows)
        quantifier.backgroundWindows = windows;
    else
        quantifier.backgroundWindows.clear();
    quantifier.backgroundParameter = parameter;
}

void EdsImageQuantificationNode::SetFit(const Imaging::Fit& fit)
{
    if (fit == m_fit)
        return;
    m_fit = fit;
    m_fastMappingPending = true;
    m_fullQuantificationPending = true;
}

void EdsImageQuantificationNode::ApplyFastMappingSettings()
{
    using namespace EdsImageQuantificationNodeDetail;
    Imaging::Spectrum::spectrum_info info;
    info.dispersion = m_dispersion;
    info.offset = m_offset;
    info.stop_energy = m_offset + m_dispersion * kChannelCount;
    Imaging::Spectrum::EdxSpectrumAcquisitionInfo edx;
    edx.electronic_noise = m_detector.noise;
    edx.fano_factor = m_detector.fanoFactor;
    info.acquisition.edx = edx;

    // Without a calibration there are no channels to place windows on.
    std::map<int, std::vector<ChannelWindow>> windows;
    if (std::isfinite(m_dispersion) && m_dispersion > 0 && std::isfinite(m_offset))
        windows = ComputeFastMappingWindows(m_settings.quantifierSettings.energyLines, kWindowWidthFactor, info, m_fit,
                                            m_lowEnergyCut);

    auto set = CheckedCoCreateInstance<Conduvia::IFastMappingWindowSet>(Conduvia::CLSID_FastMappingWindowSet);
    for (const auto& family : m_settings.quantifierSettings.enabledFamilies) {
        const auto found = windows.find(family.atomicNumber);
        SAFEARRAY* array = WindowArray(found == windows.end() ? std::vector<ChannelWindow>{} : found->second);
        const HRESULT hr = set->Add(array);
        ::SafeArrayDestroy(array);
        ThrowIfFailed(hr, "IFastMappingWindowSet::Add");
    }
    ThrowIfFailed(m_filter->SetFastMappingWindows(set), "IEdxQuantificationFilter::SetFastMappingWindows");
}

void EdsImageQuantificationNode::SetFilterMode(EdxQuantUnits units)
{
    const auto mode = static_cast<LONG>(Qyr::enum_cast<EdxQuantMode>(units));
    LONG current = 0;
    ThrowIfFailed(m_filter->get_Mode(&current), "IEdxQuantificationFilter::get_Mode");
    if (current != mode)
        ThrowIfFailed(m_filter->put_Mode(mode), "IEdxQuantificationFilter::put_Mode");
}

void EdsImageQuantificationNode::ApplySettings()
{
    // The paging file is too small.
    constexpr HRESULT kPagingFileTooSmall = static_cast<HRESULT>(0x800705AF);
    try {
        ApplySettingsUnchecked();
    } catch (const Qyr::HResultException& e) {
        if (e.hresult != kPagingFileTooSmall)
            throw;
        Exception::Warning warning("Please save your files and restart Lumivo");
        warning << ::boost::throw_function(BOOST_CURRENT_FUNCTION) << ::boost::throw_file(__FILE__)
                << ::boost::throw_line(605);
        throw warning;
    }
}

void EdsImageQuantificationNode::ApplySettingsUnchecked()
{
    if (m_settings.units == FastMapping && m_fastMappingPending) {
        ApplyFastMappingSettings();
        m_fastMappingPending = false;
        RecreateOutputs();
    }
    SetFilterMode(m_settings.units);
    if (m_settings.units == FastMapping)
        (*m_progress)(std::numeric_limits<double>::quiet_NaN());
}

void EdsImageQuantificationNode::RecreateOutputs()
{
    for (const auto id : GetSourceIds())
        RemoveSource(id);
    BuildOutputs();
}

void EdsImageQuantificationNode::BuildOutputs()
{
    ATL::CComPtr<Flumen::IPipelinePins> outputs;
    ThrowIfFailed(m_filter->get_Outputs(&outputs), "IEdxQuantificationFilter::get_Outputs");
    LONG count = 0;
    ThrowIfFailed(outputs->get_Count(&count), "IPipelinePins::get_Count");
    LONG elements = 0;
    ThrowIfFailed(m_filter->get_ElementOutputCount(&elements), "IEdxQuantificationFilter::get_ElementOutputCount");
    m_elementOutputCount = elements;
    for (LONG i = 0; i < count; ++i) {
        ATL::CComPtr<IDispatch> pin;
        ThrowIfFailed(outputs->get_Item(i, &pin), "IPipelinePins::get_Item");
        ATL::CComQIPtr<Flumen::IPipelineSource> source(pin);
        if (!source)
            ThrowIfFailed(E_NOINTERFACE, "IPipelinePins::get_Item");
        SetSource(static_cast<std::size_t>(i), std::make_shared<Pipeline::ImagingPipelineSource>(source));
    }
}

std::vector<std::size_t> EdsImageQuantificationNode::GetElementMapOutputs()
{
    std::vector<std::size_t> ids;
    for (const auto id : GetSourceIds())
        if (id < static_cast<std::size_t>(m_elementOutputCount))
            ids.push_back(id);
    return ids;
}

std::vector<std::size_t> EdsImageQuantificationNode::GetIntegrationOutputs()
{
    // From the element outputs to the end, the full-area spectrum (always last) left out.
    std::vector<std::size_t> ids;
    const auto all = GetSourceIds();
    for (std::size_t i = static_cast<std::size_t>(m_elementOutputCount); i + 1 < all.size(); ++i)
        ids.push_back(i);
    return ids;
}

void EdsImageQuantificationNode::Flush(bool flag)
{
    ThrowIfFailed(m_decoupling->FlushQueue(flag ? VARIANT_TRUE : VARIANT_FALSE), "IDecouplingQueueFilter::FlushQueue");
    ThrowIfFailed(m_filter->Flush(0), "IEdxQuantificationFilter::Flush");
    if (m_settings.units != FastMapping)
        (*m_progress)(1.0);
}

void EdsImageQuantificationNode::Wait()
{
    CheckMtaApartment();
    if (m_settings.units != FastMapping) {
        ApplyFastMappingSettings();
        SetFilterMode(FastMapping);
    }
    Flush(false);
    SetFilterMode(m_settings.units);
    ATL::CComPtr<Flumen::IPipelineInput> input;
    ThrowIfFailed(m_filter->get_Input(&input), "IEdxQuantificationFilter::get_Input");
    ThrowIfFailed(input->Disconnect(), "IPipelineInput::Disconnect");
}

fastsignals::connection EdsImageQuantificationNode::ConnectProgressChanged(std::function<void(double)> callback)
{
    return m_progress->connect(std::move(callback));
}

} // namespace Qyr::Oskel::DataProcessing
