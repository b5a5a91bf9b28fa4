#pragma once
// EelsSpectrumImageInputOperation: the root through which an EELS spectrum image enters the
// operation network. During acquisition every spectrum that a data-access filter of the
// acquisition pipeline delivers is written into the spectrum image pixel by pixel in raster
// order; for stored data an image-retrieval node replays the stored images through the image
// output.

#include "ExperimentExport.h"
#include "Operations/Operation.h"
#include "Operations/TypedOutputs.h"

#include "ImagingTypes/ImagingTypes.h"
#include "spectrum/SpectrumRef.h"

#include <atlbase.h>

#include <memory>

namespace Conduvia {
struct IDataAccessFilter;
}

namespace Qyr::Oskel::DataStorage {
class ImageRetrievalNode;
}

namespace Qyr::Oskel::Threading {
class BackgroundWorker;
}

namespace Qyr::Oskel::DataModel {

class EelsSpectrumImage;
class Image;

class EXPERIMENT_EXPORT EelsSpectrumImageInputOperation : public InputOperation
{
public:
    // Every constructor refuses a spectrum image of size 0 (std::invalid_argument): the pixel
    // position could never wrap.
    EelsSpectrumImageInputOperation(Experiment& experiment, Threading::BackgroundWorker& worker, EelsSpectrumImage& image);
    // Spectra arrive from the pipeline behind `source`.
    EelsSpectrumImageInputOperation(Experiment& experiment, Threading::BackgroundWorker& worker, EelsSpectrumImage& image,
                                    std::shared_ptr<Pipeline::ISource> source);
    // Replays the image's stored data at once.
    EelsSpectrumImageInputOperation(Experiment& experiment, Threading::BackgroundWorker& worker, EelsSpectrumImage& image,
                                    Image& stored);
    ~EelsSpectrumImageInputOperation() override;
    EelsSpectrumImageInputOperation(const EelsSpectrumImageInputOperation&) = delete;
    EelsSpectrumImageInputOperation& operator=(const EelsSpectrumImageInputOperation&) = delete;

    IEelsSpectrumImageOutput& Output() const;
    IImageOutput& GetImageOutput() const;
    void Disconnect() override;
    void UpdateProgress(const ProgressMap&) override {}
    void Flush(bool flag) override;

    // Writes one spectrum at the next pixel and advances in raster order; the first spectrum of a
    // pass also sets the metadata's spectrum description. A spectrum the image refuses (value
    // type, channel count) leaves the position where it was.
    void ReceiveSpectrum(const Imaging::Spectrum::spectrum_ref& spectrum);
    Imaging::coordinate<int> NextPixel() const { return m_nextPixel; }
    bool IsRetrievalReady() const { return m_retrievalReady; }
    void Play();
    void Stop();

private:
    void Construct();
    void InitRetrievalNodeIfNeeded();
    void ResetRetrievalNode();
    void ConnectOperationOutput(std::shared_ptr<Pipeline::ISource> source);
    void OnSpectrumDataChanged(ULONG count, VARIANT_BOOL last);

    struct Events;

    Imaging::coordinate<int> m_nextPixel{0, 0};
    std::unique_ptr<EelsSpectrumImageOutput> m_output;
    std::unique_ptr<ImageOutput> m_imageOutput;
    std::unique_ptr<DataStorage::ImageRetrievalNode> m_retrievalNode;
    bool m_retrievalReady = false;
    EelsSpectrumImage* m_image;
    Image* m_stored = nullptr;
    ATL::CComPtr<Conduvia::IDataAccessFilter> m_filter;
    std::unique_ptr<Events> m_events;
};

} // namespace Qyr::Oskel::DataModel
