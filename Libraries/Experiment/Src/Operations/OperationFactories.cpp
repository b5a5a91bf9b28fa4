/*
 * Hands out factories that create quantification operations inside a given operation network.
 * SetOperationNetwork must run first, because each factory is bound to the stored network when it
 * is made.
 */
#include "Operations/OperationFactories.h"

#include "Operations/ImageQuantificationOperation.h"

#include <stdexcept>

namespace Qyr::Oskel::DataModel {

OperationFactories::~OperationFactories() = default;

void OperationFactories::SetOperationNetwork(OperationNetwork& network)
{
    // Only the address is kept, so the network must outlive its use here. A later call affects new
    // factories only; existing ones keep their reference.
    m_network = &network;
}

std::unique_ptr<IImageQuantificationOperationFactory> OperationFactories::CreateImageQuantificationOperationFactory()
{
    if (m_network == nullptr)
        throw std::logic_error("The operation factories have no operation network yet.");
    return std::make_unique<ImageQuantificationOperationFactory>(*m_network);
}

ImageQuantificationOperationFactory::ImageQuantificationOperationFactory(OperationNetwork& network)
    : m_network(network)
{
}

ImageQuantificationOperationFactory::~ImageQuantificationOperationFactory() = default;

// The returned pointer does not pass ownership to the caller; the network keeps the operation.
ImageQuantificationOperation*
ImageQuantificationOperationFactory::CreateImageQuantificationOperation(ImageQuantificationSettingsModel& settings)
{
    // An empty node lets the operation make its own EDS image-quantification node.
    return m_network.CreateOperation<ImageQuantificationOperation>(
        settings, std::unique_ptr<ImageQuantificationOperation::QuantNode>());
}

// Differs from the other overload only in forwarding the caller's image map to the operation's
// constructor; the node is again left empty.
ImageQuantificationOperation*
ImageQuantificationOperationFactory::CreateImageQuantificationOperation(ImageQuantificationSettingsModel& settings,
                                                                        std::map<int, Image*>& images)
{
    return m_network.CreateOperation<ImageQuantificationOperation>(
        settings, images, std::unique_ptr<ImageQuantificationOperation::QuantNode>());
}

} // namespace Qyr::Oskel::DataModel
