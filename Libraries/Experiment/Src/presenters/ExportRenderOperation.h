#pragma once
// The export render: an off-screen display (the display library's ExportDisplay, on the
// rendering thread) draws an image with its overlays and hands the pixels back. Its view source
// is synchronous: every view call waits until the rendering thread has run it, so the render
// step reads the rendered image as soon as the call returns. No traits; the view cannot call the
// model.

#include "ExperimentExport.h"

#include "Presenter/BasePresenter.h"
#include "Presenter/Presenter.h"
#include "Types/Annotation.h"
#include "Types/InterpolationMode.h"
#include "Types/ScaleBar.h"
#include "presenters/BindingTables.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ATL {
template <class T>
class CComPtr;
}
namespace Pixelbank {
struct IRawImage2;
}
namespace Qyr::MetadataLib {
struct Metadata;
}

namespace Qyr::Oskel::Presenter {
class Label;
class Annotation;
} // namespace Qyr::Oskel::Presenter

namespace Qyr::Oskel::Model {
class EXPERIMENT_EXPORT IExportRenderOperation
{
public:
    virtual ~IExportRenderOperation();
};
} // namespace Qyr::Oskel::Model

namespace Qyr::Oskel::View {

// The rendered image. Every member is shared, so that each copy (the caller's, the delivery's
// and the replay's) refers to the same storage: the view fills them during the render call and
// the caller reads them after it.
struct EXPERIMENT_EXPORT SharedImage
{
    SharedImage();
    std::shared_ptr<std::vector<std::uint8_t>> data;
    std::shared_ptr<int> width;
    std::shared_ptr<int> height;
    std::shared_ptr<int> bytesPerLine;
    std::shared_ptr<int> bitsPerPixel;
};

class EXPERIMENT_EXPORT IExportRenderOperation
{
public:
    virtual ~IExportRenderOperation();
    virtual void CreateDisplayNetwork(std::shared_ptr<Threading::BasePresenter> root) = 0;
    virtual void RenderImageAndUpdateMetadata(const SharedImage& image,
                                              std::shared_ptr<MetadataLib::Metadata> metadata) = 0;
    virtual void RenderSVG(const std::wstring& path) = 0;
    virtual void DestroyDisplayNetwork() = 0;
    virtual void AddScaleBar(const Types::ScaleBarAlignment& alignment) = 0;
    virtual void AddDataBar() = 0;
    virtual void AddLabel(std::shared_ptr<Presenter::Label> label) = 0;
    virtual void AddAnnotation(std::shared_ptr<Presenter::Annotation> annotation, const Types::Annotation& value) = 0;
    virtual void SetInterpolationMode(Types::InterpolationMode mode) = 0;
};

} // namespace Qyr::Oskel::View

QYR_DECLARE_TRAIT_TABLE(Qyr::Oskel::Model::IExportRenderOperation);
QYR_DECLARE_TRAIT_TABLE(Qyr::Oskel::View::IExportRenderOperation);

namespace Qyr::Oskel::Presenter {

class EXPERIMENT_EXPORT ExportRenderOperationModel : public Threading::ModelSource<Model::IExportRenderOperation>
{
};

class EXPERIMENT_EXPORT ExportRenderOperationView : public Threading::SynchronousViewSource<View::IExportRenderOperation>
{
public:
    void CreateDisplayNetwork(std::shared_ptr<Threading::BasePresenter> root);
    void RenderImageAndUpdateMetadata(const View::SharedImage& image, std::shared_ptr<MetadataLib::Metadata> metadata);
    void RenderSVG(const std::wstring& path);
    void DestroyDisplayNetwork();
    void AddScaleBar(const Types::ScaleBarAlignment& alignment);
    void AddDataBar();
    void AddLabel(std::shared_ptr<Label> label);
    void AddAnnotation(std::shared_ptr<Annotation> annotation, const Types::Annotation& value);
    void SetInterpolationMode(Types::InterpolationMode mode);

    // The render step: renders through the view, copies the pixels row by row into the kept raw
    // image and hands the filled metadata to the caller. The raw image is created by the first
    // render (24-bit colour encoding 3) and created anew whenever the width, height, bits per
    // pixel or bytes per line change. A rendered image with negative sizes or fewer bytes than bytes per
    // line × height is refused with std::runtime_error, and nothing is copied; COM failures raise
    // Qyr::HResultException ("CoCreateInstance(<class id>)" for a failed creation).
    void RenderImage(ATL::CComPtr<Pixelbank::IRawImage2>& rawImage, MetadataLib::Metadata& metadata);

private:
    // The raw image the last render filled and the bytes per line it was made for.
    const void* m_keptImage = nullptr;
    int m_keptBytesPerLine = 0;
};

class EXPERIMENT_EXPORT ExportRenderOperation
    : public Threading::Presenter<ExportRenderOperationModel, ExportRenderOperationView>
{
};

} // namespace Qyr::Oskel::Presenter
