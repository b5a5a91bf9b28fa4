/*
 * Passes the frames of one connected source to a store node whose storage follows the target
 * image. The constructor subscribes to the image's container signal and binds storage that already
 * exists; later changes arrive through BindToContainer. Connect only joins the source to the
 * node's sink 0 and does not look at the storage.
 */
#include "Operations/ExportStorageOperation.h"

#include "DataStorage/ImageStoreNode.h"
#include "Image/Image.h"

namespace Qyr::Oskel::DataModel {

ExportStorageOperation::ExportStorageOperation(Experiment& experiment, Threading::BackgroundWorker& worker, Image* image)
    : Operation(experiment),
      m_storeNode(std::make_unique<DataStorage::ImageStoreNode>()),
      m_image(image),
      m_input(std::make_unique<SingleInput<ExportStorageOperation, IImageOutput>>(*this)),
      m_worker(worker)
{
    ConnectImageDataStorageContainerChangedSignal();
    // Frames sent to an image that already has storage are stored too.
    if (m_image && !m_image->GetImageDataStorageContainer().empty())
        BindToContainer();
}

ExportStorageOperation::~ExportStorageOperation()
{
    // An exception leaving a destructor would end the program, so a failing Stop must not get out.
    try {
        m_storeNode->Stop();
    } catch (...) {
        // Nothing is left to stop.
    }
    m_input->Disconnect();
    m_containerConnection.disconnect();
    m_input.reset();
    m_storeNode.reset();
}

void ExportStorageOperation::ConnectImageDataStorageContainerChangedSignal()
{
    // The slot captures this, so the destructor disconnects it before the store node goes.
    if (m_image)
        m_containerConnection = m_image->ConnectImageDataStorageContainerChangedSignal([this] { BindToContainer(); });
}

void ExportStorageOperation::BindToContainer()
{
    // m_image is not checked here: both callers run only with an image.
    const auto& container = m_image->GetImageDataStorageContainer();
    // An empty container leaves the node without storage.
    m_storeNode->SetImageDataStore(container.empty() ? nullptr : container.front());
}

void ExportStorageOperation::Connect(IImageOutput& source)
{
    m_input->ThrowIfConnected();
    m_input->Connect(source, m_storeNode->GetSink(0));
}

void ExportStorageOperation::Disconnect()
{
    m_input->Disconnect();
}

void ExportStorageOperation::UpdateProgress(const ProgressMap&)
{
}

} // namespace Qyr::Oskel::DataModel
