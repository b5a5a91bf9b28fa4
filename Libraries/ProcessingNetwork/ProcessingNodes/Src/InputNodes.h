#pragma once
// ImageInputNode and ProfileInputNode: feed images or profiles that the caller computed into the
// pipeline. Each push becomes the next frame of the node's own pipeline source (source 1).

#include "ExperimentExport.h"
#include "Node.h"

#include <atlbase.h>

#include <cstdint>
#include <memory>

namespace Flumen {
struct IPipelineSource;
}
namespace Pixelbank {
struct IRawImage2;
}
namespace MetadataLib {
struct IMetadata;
}
namespace Motifset {
struct IRawPatternAcquisitionBuffer;
}
namespace Strainexin {
struct IImageFrameSetup;
struct IPatternFrameSetup;
} // namespace Strainexin

namespace Qyr::Oskel::DataProcessing {

class EXPERIMENT_EXPORT IImageInputNode
{
public:
    virtual ~IImageInputNode();
    // Sends the image (with the metadata, when given) as one whole frame, numbered from 0.
    virtual void PushImage(ATL::CComPtr<Pixelbank::IRawImage2> image, ATL::CComPtr<::MetadataLib::IMetadata> metadata) = 0;
};

class EXPERIMENT_EXPORT ImageInputNode : public IInternalNode, public IImageInputNode, public Node
{
public:
    ImageInputNode();
    ~ImageInputNode() override;

    std::shared_ptr<Pipeline::ISink> GetSink(std::size_t id) override;
    std::shared_ptr<Pipeline::ISource> GetSource(std::size_t id) override;
    void PushImage(ATL::CComPtr<Pixelbank::IRawImage2> image, ATL::CComPtr<::MetadataLib::IMetadata> metadata) override;
    // Whether the images pushed from now on are the last until a push again (the node's source
    // is then still: a filter linked to it later receives the last image; see the pipeline
    // stand-in's README), or not (the default).
    void SetStill(bool still);

private:
    ATL::CComPtr<Flumen::IPipelineSource> m_source;
    ATL::CComPtr<Strainexin::IImageFrameSetup> m_frame;
    ATL::CComPtr<Pixelbank::IRawImage2> m_image;
    ATL::CComPtr<::MetadataLib::IMetadata> m_metadata;
    std::int32_t m_frameCounter = 0;
};

class EXPERIMENT_EXPORT IProfileInputNode
{
public:
    virtual ~IProfileInputNode();
    // Sends the pattern buffer (with the metadata, when given) as one frame.
    virtual void PushProfile(ATL::CComPtr<Motifset::IRawPatternAcquisitionBuffer> profile,
                             ATL::CComPtr<::MetadataLib::IMetadata> metadata) = 0;
};

class EXPERIMENT_EXPORT ProfileInputNode : public IInternalNode, public IProfileInputNode, public Node
{
public:
    ProfileInputNode();
    ~ProfileInputNode() override;

    std::shared_ptr<Pipeline::ISink> GetSink(std::size_t id) override;
    std::shared_ptr<Pipeline::ISource> GetSource(std::size_t id) override;
    void PushProfile(ATL::CComPtr<Motifset::IRawPatternAcquisitionBuffer> profile,
                     ATL::CComPtr<::MetadataLib::IMetadata> metadata) override;

private:
    ATL::CComPtr<Flumen::IPipelineSource> m_source;
    ATL::CComPtr<Strainexin::IPatternFrameSetup> m_frame;
    ATL::CComPtr<Motifset::IRawPatternAcquisitionBuffer> m_profile;
    ATL::CComPtr<::MetadataLib::IMetadata> m_metadata;
};

} // namespace Qyr::Oskel::DataProcessing
