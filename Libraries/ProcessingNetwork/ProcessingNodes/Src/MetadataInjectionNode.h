#pragma once
// MetadataInjectionNode: stamps named custom properties onto the metadata of the frames passing
// from its sink 1 to its source 1 (the pipeline's metadata injection filter).

#include "ExperimentExport.h"
#include "Node.h"

#include "Metadata/Metadata.h"

#include <atlbase.h>

#include <map>
#include <memory>
#include <string>

namespace Conduvia {
struct IMetadataInjectionFilter;
}

namespace Qyr::Oskel::DataProcessing {

class EXPERIMENT_EXPORT IMetadataInjectionNode
{
public:
    // Property name to value; names ordered by character code.
    class EXPERIMENT_EXPORT Settings : public ISettings
    {
    public:
        using Properties = std::map<std::wstring, Qyr::MetadataLib::CustomPropertyValue>;
        Settings();
        ~Settings() override;
        std::unique_ptr<ISettings> Clone() const override;

        Properties properties;
    };

    virtual ~IMetadataInjectionNode();
};

class EXPERIMENT_EXPORT MetadataInjectionNode : public IInternalNode, public IMetadataInjectionNode, public Node
{
public:
    MetadataInjectionNode();
    ~MetadataInjectionNode() override;

    std::shared_ptr<Pipeline::ISink> GetSink(std::size_t id) override;
    std::shared_ptr<Pipeline::ISource> GetSource(std::size_t id) override;

    // Writes the properties that are new or changed since the last successful write (a NaN always
    // counts as changed; a removed name stays in the filter's metadata). A property counts as
    // applied only once its write succeeded, so a failed one is written again on the next call.
    // Another node's settings type raises std::bad_cast.
    void SetSettings(const ISettings& settings) override;
    // The node's own record: owners may change it and hand it back to SetSettings.
    const ISettings& GetSettings() const override;
    Settings& GetSettings();

private:
    ATL::CComPtr<Conduvia::IMetadataInjectionFilter> m_filter;
    Settings m_settings;
    Settings m_appliedSettings;
};

} // namespace Qyr::Oskel::DataProcessing
