#pragma once
// ExportStorageOperation: writes every frame of an image output into the storage of a target
// image through one image store node. One input, no output.

#include "ExperimentExport.h"
#include "Operations/Operation.h"
#include "Operations/SingleInput.h"
#include "Operations/TypedOutputs.h"

#include <fastsignals/signal.h>

#include <memory>

namespace Qyr::Oskel::Threading {
class BackgroundWorker;
}

namespace Qyr::Oskel::DataStorage {
class ImageStoreNode;
}

namespace Qyr::Oskel::DataModel {

class EXPERIMENT_EXPORT ExportStorageOperation : public Operation
{
public:
    // Binds the store node to the image's first storage object now and whenever the image's
    // container changes (an empty container unbinds it); a null image is never bound.
    ExportStorageOperation(Experiment& experiment, Threading::BackgroundWorker& worker, Image* image);
    ~ExportStorageOperation() override;

    void Connect(IImageOutput& source);
    void Disconnect() override;
    // Progress ends here.
    void UpdateProgress(const ProgressMap& progress) override;
    void ConnectImageDataStorageContainerChangedSignal();

    DataStorage::ImageStoreNode& GetStoreNode() const { return *m_storeNode; }

private:
    void BindToContainer();

    std::unique_ptr<DataStorage::ImageStoreNode> m_storeNode;
    Image* m_image;
    std::unique_ptr<SingleInput<ExportStorageOperation, IImageOutput>> m_input;
    Threading::BackgroundWorker& m_worker;
    fastsignals::scoped_connection m_containerConnection;
};

} // namespace Qyr::Oskel::DataModel
