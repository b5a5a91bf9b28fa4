/*
 * Drives an off-screen display through a presenter and hands each finished picture to the
 * pipeline. Connect gives the display the source's display root, the calls that add bars, labels
 * and annotations go to the same display through View(), and Export reads the result back into
 * m_rendered and m_metadata before pushing both into the input node. The display works on a render
 * thread, borrowed or owned, so construction and teardown follow a fixed order around that thread.
 */
#include "Operations/ExportRenderOperation.h"

#include "Annotations/Annotation.h"
#include "CheckedCoCreateInstance.h"
#include "InputNodes.h"
#include "Overlays/LabelOverlay.h"
#include "Overlays/Overlay.h"

#include "Widgets/ExportDisplay.h"

#include "MetadataCom/MetadataConversion.h"
#include "MetadataLib/MetadataLib.h"
#include "Threading/BackgroundWorker.h"
#include "pixelbank/Pixelbank.h"

#include <QThread>

#include <stdexcept>

namespace Qyr::Oskel::DataModel {

ExportRenderOperation::ExportRenderOperation(Experiment& experiment, Threading::BackgroundWorker& worker,
                                             const OffscreenRenderingInfrastructure& infrastructure)
    : Operation(experiment),
      Threading::Model<Model::IExportRenderOperation, Presenter::ExportRenderOperation>(
          std::make_shared<Presenter::ExportRenderOperation>()),
      m_input(std::make_unique<SingleInput<ExportRenderOperation, ITextureOutput>>(*this)),
      m_renderThread(infrastructure.thread),
      m_inputNode(std::make_unique<DataProcessing::ImageInputNode>())
{
    // Built on source 1 of the input node, so the node must exist first; what Export pushes into
    // the node leaves through this output.
    m_output = std::make_unique<ImageOutput>(*this, m_inputNode->GetSource(1));
    m_attachment = Threading::ModelSource<Model::IExportRenderOperation>::Attach(worker, *this);
    // m_renderThread never owns: it points either at the infrastructure's thread or at
    // m_ownThread, and the destructor stops only the latter.
    if (!m_renderThread) {
        m_ownThread = std::make_unique<QThread>();
        m_ownThread->setObjectName("ExportRenderThread");
        m_ownThread->start();
        m_renderThread = m_ownThread.get();
    }
    m_display = std::make_unique<Widgets::ExportDisplay>(Presenter(), infrastructure.surface, m_renderThread,
                                                         infrastructure.context);
}

ExportRenderOperation::~ExportRenderOperation()
{
    // Goes first, while the attachment, the display and its thread are still there to carry the
    // call out.
    View().DestroyDisplayNetwork();
    Threading::ModelSource<Model::IExportRenderOperation>::Detach(m_attachment);
    m_overlays.clear();
    m_rendered.Release();
    m_output.reset();
    m_inputNode.reset();
    m_input.reset();
    // The display is destroyed on its own thread.
    QThread* thread = m_display->thread();
    // A blocking queued call to the current thread would deadlock, and one to a stopped thread
    // would never run. In those two cases the display is deleted by the plain reset below instead.
    if (thread && thread != QThread::currentThread() && thread->isRunning()) {
        Widgets::ExportDisplay* display = m_display.release();
        QMetaObject::invokeMethod(display, [display] { delete display; }, Qt::BlockingQueuedConnection);
    }
    m_display.reset();
    // Comes after the display's deletion, which needs the thread's event loop. Destroying a
    // QThread that is still running aborts the program, hence the wait.
    if (m_ownThread) {
        m_ownThread->quit();
        m_ownThread->wait();
    }
}

void ExportRenderOperation::Connect(ITextureOutput& source)
{
    m_input->ThrowIfConnected();
    m_input->Connect(source);
    // A source without a display root stays connected, but no display network is created for it.
    if (auto root = source.GetDisplayRoot())
        View().CreateDisplayNetwork(std::move(root));
}

void ExportRenderOperation::SetName(const std::wstring& name)
{
    m_display->SetName(name);
}

void ExportRenderOperation::AddScaleBar(Types::ScaleBarAlignment alignment)
{
    View().AddScaleBar(alignment);
}

void ExportRenderOperation::AddDataBar()
{
    View().AddDataBar();
}

void ExportRenderOperation::AddLabelOverlay(std::shared_ptr<Overlay> overlay)
{
    // The cast yields null for a null overlay as well as for another type, so both are refused
    // before anything is stored.
    auto* label = dynamic_cast<LabelOverlay*>(overlay.get());
    if (!label)
        throw std::invalid_argument("AddLabelOverlay: the overlay is not a label overlay");
    m_overlays.push_back(overlay);
    View().AddLabel(label->GetLabelPresenter());
}

void ExportRenderOperation::AddAnnotationOverlay(std::shared_ptr<Overlay> overlay)
{
    auto* annotation = dynamic_cast<AnnotationOverlay*>(overlay.get());
    // The model is checked too because its data is read below.
    if (!annotation || !annotation->GetAnnotationModel())
        throw std::invalid_argument("AddAnnotationOverlay: the overlay is not an annotation overlay");
    m_overlays.push_back(overlay);
    View().AddAnnotation(annotation->GetAnnotationPresenter(), annotation->GetAnnotationModel()->GetData());
}

void ExportRenderOperation::SetInterpolationMode(Types::InterpolationMode mode)
{
    View().SetInterpolationMode(mode);
}

void ExportRenderOperation::Export()
{
    // Both members are filled before the COM metadata is made, so if that step throws,
    // GetRenderedImage already returns the new picture although nothing was pushed.
    View().RenderImage(m_rendered, m_metadata);
    auto metadata = Qyr::CheckedCoCreateInstance<::MetadataLib::IMetadata>(::MetadataLib::CLSID_Metadata);
    MetadataLib::Com::Conversion::ToComMetadata(m_metadata, metadata);
    m_inputNode->PushImage(m_rendered, metadata);
}

void ExportRenderOperation::ExportSvg(const std::wstring& path)
{
    View().RenderSVG(path);
}

ATL::CComPtr<Pixelbank::IRawImage2> ExportRenderOperation::GetRenderedImage() const
{
    return m_rendered;
}

IImageOutput& ExportRenderOperation::Output() const
{
    return *m_output;
}

void ExportRenderOperation::Disconnect() {}

void ExportRenderOperation::UpdateProgress(const ProgressMap&) {}

} // namespace Qyr::Oskel::DataModel
