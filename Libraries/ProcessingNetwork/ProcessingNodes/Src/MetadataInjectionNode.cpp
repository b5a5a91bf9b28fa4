/*
 * Wraps a COM metadata injection filter as a node and brings the filter's custom properties up to
 * date by writing differences only. Callers edit m_settings through GetSettings, but an edit has
 * no effect on the filter until a record is passed to SetSettings. That method compares the record
 * with m_appliedSettings, which holds what has been written so far, and sends only the entries
 * that differ.
 */
#include "MetadataInjectionNode.h"

#include "CheckedCoCreateInstance.h"
#include "Pipeline/PipelineEnds.h"

#include "ComErrors/HResultException.h"
#include "MetadataCom/Conversion.h"
#include "conduvia/Conduvia.h"

#include <oleauto.h>

#include <cmath>
#include <vector>

namespace Qyr::Oskel::DataProcessing {

IMetadataInjectionNode::~IMetadataInjectionNode() = default;
IMetadataInjectionNode::Settings::Settings() = default;
IMetadataInjectionNode::Settings::~Settings() = default;

std::unique_ptr<ISettings> IMetadataInjectionNode::Settings::Clone() const
{
    return std::make_unique<Settings>(*this);
}

namespace MetadataInjectionDetail {

// Same alternative and same value; a NaN never equals anything.
bool SameValue(const Qyr::MetadataLib::CustomPropertyValue& a, const Qyr::MetadataLib::CustomPropertyValue& b)
{
    // Handled first because std::visit throws on a variant without a value. If just one side has
    // none, the index comparison below already tells them apart.
    if (a.valueless_by_exception() && b.valueless_by_exception())
        return true;
    // Values of different types differ even when they look alike, such as an integer 1 and a
    // floating-point 1.0. Equal indices also guarantee that std::get<T> below finds its type.
    if (a.index() != b.index())
        return false;
    return std::visit(
        [&b](const auto& value) {
            using T = std::decay_t<decltype(value)>;
            const T& other = std::get<T>(b);
            if constexpr (std::is_floating_point_v<T>) {
                if (std::isnan(value) || std::isnan(other))
                    return false;
            }
            return value == other;
        },
        a);
}

} // namespace MetadataInjectionDetail

MetadataInjectionNode::MetadataInjectionNode() : Node(true, true)
{
    m_filter = CheckedCoCreateInstance<Conduvia::IMetadataInjectionFilter>(Conduvia::CLSID_MetadataInjectionFilter);
    CheckMtaApartment();
    ATL::CComPtr<Flumen::IPipelineInput> input;
    ThrowIfFailed(m_filter->get_Input(&input), "IMetadataInjectionFilter::get_Input");
    // Sink 1 and source 1 are the two ends of the one filter, so linking both ports puts the
    // filter into the stream.
    SetSink(1, std::make_shared<Pipeline::ImagingPipelineSink>(input));
    ATL::CComPtr<Flumen::IPipelineSource> output;
    ThrowIfFailed(m_filter->get_Output(&output), "IMetadataInjectionFilter::get_Output");
    SetSource(1, std::make_shared<Pipeline::ImagingPipelineSource>(output));
}

MetadataInjectionNode::~MetadataInjectionNode()
{
    CheckMtaApartment();
    m_filter.Release();
}

std::shared_ptr<Pipeline::ISink> MetadataInjectionNode::GetSink(std::size_t id)
{
    CheckMtaApartment();
    return GetInput(id);
}

std::shared_ptr<Pipeline::ISource> MetadataInjectionNode::GetSource(std::size_t id)
{
    CheckMtaApartment();
    return GetOutput(id);
}

void MetadataInjectionNode::SetSettings(const ISettings& settings)
{
    CheckMtaApartment();
    // The cast comes before any change, so a record of the wrong type leaves the filter and the
    // applied record as they were.
    const auto& record = dynamic_cast<const Settings&>(settings);
    // The iterators collected in changes point into this const local copy, which outlives the
    // write loop, so they stay valid throughout.
    const Settings::Properties wanted = record.properties;
    std::vector<Settings::Properties::const_iterator> changes;
    for (auto it = wanted.begin(); it != wanted.end(); ++it) {
        // With A=1 and B=2 applied and A=1, B=3 and C=4 wanted, B and C are collected. Names that
        // are applied but no longer wanted are not looked at.
        const auto applied = m_appliedSettings.properties.find(it->first);
        if (applied == m_appliedSettings.properties.end() || !MetadataInjectionDetail::SameValue(applied->second, it->second))
            changes.push_back(it);
    }
    // Nothing differs, so the filter is not touched at all.
    if (changes.empty())
        return;

    ATL::CComPtr<::MetadataLib::IMetadata> metadata;
    ThrowIfFailed(m_filter->get_Metadata(&metadata), "IMetadataInjectionFilter::get_Metadata");
    if (!metadata)
        throw HResultException(E_POINTER, "IMetadataInjectionFilter::get_Metadata");
    ATL::CComPtr<::MetadataLib::ICustomProperties> properties;
    ThrowIfFailed(metadata->get_CustomProperties(&properties), "IMetadata::get_CustomProperties");
    if (!properties)
        throw HResultException(E_POINTER, "IMetadata::get_CustomProperties");
    // Writes go in ascending order of name. If the second of three throws, the first stays
    // recorded as applied and the other two are collected again next time.
    for (const auto& change : changes) {
        ATL::CComVariant value;
        Qyr::MetadataLib::Com::Conversion::ToVariant(&value, change->second);
        ATL::CComBSTR name;
        // Attach takes ownership of the new BSTR and frees it at the end of the pass; a plain
        // assignment would copy the string and leak this one.
        name.Attach(Qyr::MetadataLib::Com::Conversion::WideToBstr(change->first));
        ThrowIfFailed(properties->Add(name, value, nullptr), "ICustomProperties::Add");
        // Applied only now: a write that failed is tried again on the next call.
        m_appliedSettings.properties.insert_or_assign(change->first, change->second);
    }
}

const ISettings& MetadataInjectionNode::GetSettings() const
{
    return m_settings;
}

IMetadataInjectionNode::Settings& MetadataInjectionNode::GetSettings()
{
    return m_settings;
}

} // namespace Qyr::Oskel::DataProcessing
