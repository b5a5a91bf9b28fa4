#include "DriftMeasureNode.h"

#include "CheckedCoCreateInstance.h"
#include "Pipeline/PipelineEnds.h"
#include "Pipeline/TypeLibraryTags.h"
#include "Threading/DecoupledConnectionPointEventSink.h"

#include "ComErrors/HResultException.h"
#include "strainex/NumericFilters.h"
#include "strainex/Strainex.h"

#include <objbase.h>
#include <share.h>
#include <shlobj.h>
#include <win32text.h>

#include <cmath>
#include <cstdio>
#include <iostream>
#include <map>
#include <stdexcept>

namespace Qyr::Oskel::DataProcessing {

namespace DriftMeasureNodeDetail {

// The filter's correlation function for the node's correlation number.
const std::map<std::int32_t, LONG> kCorrelationTable{{0, 0}, {1, 1}};

LONG CorrelationCode(std::int32_t correlation)
{
    const auto it = kCorrelationTable.find(correlation);
    if (it == kCorrelationTable.end())
        throw std::out_of_range("Cannot find key");
    return it->second;
}

std::wstring RoamingFolder()
{
    PWSTR folder = nullptr;
    const HRESULT hr = SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &folder);
    std::wstring path = SUCCEEDED(hr) && folder ? std::wstring(folder) : std::wstring();
    CoTaskMemFree(folder);
    if (FAILED(hr) || path.empty())
        throw std::runtime_error("Unable to get to users AppData/Roaming path");
    return path;
}

// A value the shift-measure filter accepts (what it refuses would make the node unbuildable).
bool AcceptedFloat(float value, float low, float high, bool lowIncluded)
{
    if (!std::isfinite(value))
        return false;
    return (lowIncluded ? value >= low : value > low) && value <= high;
}

} // namespace DriftMeasureNodeDetail

CrossCorrelationParameters ReadCrossCorrelationParameters()
{
    const std::wstring path = DriftMeasureNodeDetail::RoamingFolder() + L"\\QYR\\CCParameters.txt";
    CrossCorrelationParameters parameters;
    FILE* file = _fsopen(Win32Text::ToUtf8(path).c_str(), "r", _SH_DENYNO);
    if (!file)
        return parameters;
    std::cout << "\n\nReading the CCParameters file to extract Cross Correlation parameters: " << std::endl;
    std::string line;
    auto handle = [&parameters](const std::string& text) {
        const std::size_t separator = text.find('=');
        const std::string key = text.substr(0, separator);
        std::string value;
        if (separator != std::string::npos) {
            const std::size_t end = text.find('=', separator + 1);
            value = text.substr(separator + 1, end == std::string::npos ? std::string::npos : end - separator - 1);
        }
        try {
            if (key == "Alpha") {
                const float alpha = std::stof(value);
                if (!DriftMeasureNodeDetail::AcceptedFloat(alpha, 0.0f, 2.0f, true))
                    throw std::out_of_range("alpha");
                parameters.alpha = alpha;
                std::cout << "Cross Correlation setting: Alpha is set to: " << alpha << std::endl;
            } else if (key == "Tapering") {
                const float tapering = std::stof(value);
                if (!DriftMeasureNodeDetail::AcceptedFloat(tapering, 0.0f, 1.0f, true))
                    throw std::out_of_range("tapering");
                parameters.tapering = tapering;
                std::cout << "Cross Correlation setting: Tapering is set to: " << tapering << std::endl;
            } else if (key == "LowPassFilter") {
                const float lowPass = std::stof(value);
                if (!DriftMeasureNodeDetail::AcceptedFloat(lowPass, 0.0f, HUGE_VALF, false))
                    throw std::out_of_range("low-pass");
                parameters.lowPass = lowPass;
                std::cout << "Cross Correlation setting: LowPassRadius is set to: " << lowPass << std::endl;
            } else if (key == "HighPassFilter") {
                const int highPass = std::stoi(value);
                if (highPass < 0)
                    throw std::out_of_range("high-pass");
                parameters.highPass = highPass;
                std::cout << "Cross Correlation setting: HighPassRadius is set to: " << highPass << std::endl;
            } else {
                std::cout << "The value: " << key << " is unsupported in the Cross Correlation file...." << std::endl;
            }
        } catch (const std::logic_error&) {
            // std::invalid_argument (no digits) and std::out_of_range (too large, or refused).
            std::cout << "Unable to fully parse an entry......" << std::endl;
        }
    };
    int c = 0;
    bool pending = false;
    while ((c = std::fgetc(file)) != EOF) {
        if (c == '\n') {
            handle(line);
            line.clear();
            pending = false;
        } else {
            line.push_back(static_cast<char>(c));
            pending = true;
        }
    }
    if (pending)
        handle(line);
    std::fclose(file);
    return parameters;
}

IDriftMeasureNode::~IDriftMeasureNode() = default;
IDriftMeasureNode::Settings::~Settings() = default;

std::unique_ptr<ISettings> IDriftMeasureNode::Settings::Clone() const
{
    return std::make_unique<Settings>(*this);
}

struct DriftMeasureNode::Events {
    explicit Events(DriftMeasureNode& owner) : sink(owner) {}
    Threading::DecoupledConnectionPointEventSink<DriftMeasureNode, Pipeline::StrainexLibrary, Strainex::IShiftMeasureEvents>
        sink;
};

DriftMeasureNode::DriftMeasureNode() : Node(true, true)
{
    m_filter = CheckedCoCreateInstance<Strainex::IShiftMeasureFilter>(Strainex::CLSID_ShiftMeasureFilter);
    m_measured = std::make_shared<fastsignals::signal<void(const DriftMeasureResult&)>>();
    m_events = std::make_unique<Events>(*this);
    m_events->sink.Advise(m_filter);
    CheckMtaApartment();
    m_settings.correlation = 1;
    ThrowIfFailed(m_filter->put_ReferenceInterval(0), "IShiftMeasureFilter::put_ReferenceInterval");
    ThrowIfFailed(m_filter->put_ReferenceFrame(-1), "IShiftMeasureFilter::put_ReferenceFrame");
    ApplyCorrelation();
    ThrowIfFailed(m_filter->put_SearchRadius(-1), "IShiftMeasureFilter::put_SearchRadius");
    const CrossCorrelationParameters parameters = ReadCrossCorrelationParameters();
    ThrowIfFailed(m_filter->put_Alpha(parameters.alpha), "IShiftMeasureFilter::put_Alpha");
    ThrowIfFailed(m_filter->put_Tapering(parameters.tapering), "IShiftMeasureFilter::put_Tapering");
    ThrowIfFailed(m_filter->put_LowPass(parameters.lowPass), "IShiftMeasureFilter::put_LowPass");
    ThrowIfFailed(m_filter->put_HighPass(parameters.highPass), "IShiftMeasureFilter::put_HighPass");
    ATL::CComPtr<Flumen::IPipelineInput> input;
    ThrowIfFailed(m_filter->get_Input(&input), "IShiftMeasureFilter::get_Input");
    SetSink(1, std::make_shared<Pipeline::ImagingPipelineSink>(input));
    ATL::CComPtr<Flumen::IPipelinePins> outputs;
    ThrowIfFailed(m_filter->get_Outputs(&outputs), "IShiftMeasureFilter::get_Outputs");
    LONG count = 0;
    ThrowIfFailed(outputs->get_Count(&count), "IPipelinePins::get_Count");
    for (LONG i = 0; i < count; ++i) {
        ATL::CComPtr<IDispatch> pin;
        ThrowIfFailed(outputs->get_Item(i, &pin), "IPipelinePins::get_Item");
        ATL::CComPtr<Flumen::IPipelineSource> source;
        if (pin)
            ThrowIfFailed(pin->QueryInterface(__uuidof(Flumen::IPipelineSource), reinterpret_cast<void**>(&source)),
                          "IPipelineSource");
        SetSource(static_cast<std::size_t>(i), std::make_shared<Pipeline::ImagingPipelineSource>(source));
    }
    m_events->sink.RegisterHandler(0, &DriftMeasureNode::OnShiftMeasured);
}

DriftMeasureNode::~DriftMeasureNode()
{
    CheckMtaApartment();
    m_events.reset();   // unadvises (a failure is swallowed) and waits for a running handler
    m_filter.Release();
    m_measured.reset();
}

std::shared_ptr<Pipeline::ISink> DriftMeasureNode::GetSink(std::size_t)
{
    CheckMtaApartment();
    ATL::CComPtr<Flumen::IPipelineInput> input;
    ThrowIfFailed(m_filter->get_Input(&input), "IShiftMeasureFilter::get_Input");
    return std::make_shared<Pipeline::ImagingPipelineSink>(input);
}

std::shared_ptr<Pipeline::ISource> DriftMeasureNode::GetSource(std::size_t id)
{
    CheckMtaApartment();
    return GetOutput(id);
}

void DriftMeasureNode::SetSettings(const ISettings& settings)
{
    CheckMtaApartment();
    const auto* drift = dynamic_cast<const Settings*>(&settings);
    if (!drift)
        throw std::invalid_argument("DriftMeasureNode: the settings are not drift measure settings");
    m_settings.correlation = drift->correlation;
    ApplyCorrelation();
}

const ISettings& DriftMeasureNode::GetSettings() const
{
    CheckMtaApartment();
    return m_settings;
}

void DriftMeasureNode::ApplyCorrelation()
{
    const LONG code = DriftMeasureNodeDetail::CorrelationCode(m_settings.correlation);
    ThrowIfFailed(m_filter->SetCorrelationFunction(code), "IShiftMeasureFilter::SetCorrelationFunction");
}

void DriftMeasureNode::ConnectPipeline(Flumen::IPipelineSource* source)
{
    CheckMtaApartment();
    ThrowIfFailed(m_filter->ResetReference(), "IShiftMeasureFilter::ResetReference");
    ATL::CComPtr<Flumen::IPipelineInput> input;
    ThrowIfFailed(m_filter->get_Input(&input), "IShiftMeasureFilter::get_Input");
    ThrowIfFailed(input->Connect(source), "IPipelineInput::Connect");
}

void DriftMeasureNode::DisconnectPipeline()
{
    CheckMtaApartment();
}

ATL::CComPtr<Strainex::IShiftMeasureFilter> DriftMeasureNode::GetFilter()
{
    CheckMtaApartment();
    return m_filter;
}

fastsignals::connection DriftMeasureNode::ConnectDriftMeasured(DriftMeasuredCallback callback)
{
    CheckMtaApartment();
    return m_measured->connect(std::move(callback));
}

void DriftMeasureNode::OnShiftMeasured(LONG frameNumber, LONG status, IDispatch* result)
{
    CheckMtaApartment();
    ATL::CComQIPtr<Strainex::IShiftResult> values(result);
    if (!values)
        throw HResultException(E_NOINTERFACE, "IShiftResult");
    float third = 0.0f;
    float second = 0.0f;
    float first = 0.0f;
    ThrowIfFailed(values->get_Quality(&third), "IShiftResult::get_Quality");
    ThrowIfFailed(values->get_ShiftY(&second), "IShiftResult::get_ShiftY");
    ThrowIfFailed(values->get_ShiftX(&first), "IShiftResult::get_ShiftX");
    DriftMeasureResult measured;
    measured.shiftX = first;
    measured.shiftY = second;
    measured.frameNumber = frameNumber;
    measured.status = status;
    measured.thirdValue = third;
    (*m_measured)(measured);
}

} // namespace Qyr::Oskel::DataProcessing
