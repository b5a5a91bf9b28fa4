#pragma once
// The operations behind an integration shape (a rectangle or polygon drawn on a spectrum image),
// whose spectra are summed into one spectrum labelled with the shape's area and name:
// - IntegrationShapeOperation (EDS): the sum is made upstream in the pipeline; the operation
//   passes it through a metadata injection node that stamps "Lumivo.IntegrationShape.Area" and
//   "Lumivo.Plot.Label" onto every spectrum, and offers the result as a spectrum output.
// - EelsIntegrationShapeOperation (EELS, in memory): sums the spectra of the shape's pixel
//   rectangle itself on a thread pool into a spectrum it owns. Only rectangles are supported.
// Both live on the experiment's worker; the spectrum image's data-changed signal is handled on the
// thread that emits it.

#include "ExperimentExport.h"
#include "Operations/Operation.h"
#include "Operations/SingleInput.h"
#include "Operations/TypedOutputs.h"

#include "Node.h"
#include "Presenter/PolymorphicValue.h"
#include "Types/Shape.h"

#include <fastsignals/signal.h>

#include <memory>
#include <string>

namespace Qyr::Imaging::Thread {
class MultiThreadedPool;
}
namespace Qyr::Oskel::Threading {
class BackgroundWorker;
}
namespace Qyr::Oskel::DataProcessing {
class MetadataInjectionNode;
}

namespace Qyr::Oskel::DataModel {

class Annotation;
class EelsSpectrumImage;
class Spectrum;

// The area a shape stands for: (bottom − top) × (right − left) of a rectangle, the area of a
// polygon (sampling resolution 100), 0 for any other shape or none.
EXPERIMENT_EXPORT double IntegrationShapeArea(const polymorphic_value<Types::Shape>& shape);

class EXPERIMENT_EXPORT IntegrationShapeOperation : public Operation
{
public:
    IntegrationShapeOperation(Experiment& experiment, Threading::BackgroundWorker& worker, Annotation& annotation,
                              int channelCount);
    ~IntegrationShapeOperation() override;

    // std::logic_error "Connecting to an already connected input is not allowed." when connected.
    void Connect(ISpectrumImageOutput& output);
    // Feeds the injection node from a pipeline source directly; the input records nothing.
    void Connect(const std::shared_ptr<Pipeline::ISource>& source);
    void Disconnect() override;
    void UpdateProgress(const ProgressMap&) override {}

    // std::logic_error "Can not return the source of an unconnected input." without a source.
    ISpectrumImageOutput* Source() const;
    ISpectrumOutput& Output();
    void UpdateGeometry(polymorphic_value<Types::Shape> shape);

private:
    const polymorphic_value<Types::Shape>& GetGeometry() const;
    void OnLabelChanged(const std::wstring& label);
    void SetMetadataIntShape(const polymorphic_value<Types::Shape>& shape);
    void SetMetadataLabel(const std::wstring& label);
    void SetSpectrumMetadataIntShape(const polymorphic_value<Types::Shape>& shape);
    void SetSpectrumMetadataLabel(const std::wstring& label);

    DataProcessing::UniqueNode<DataProcessing::MetadataInjectionNode> m_injectionNode;
    std::unique_ptr<SingleInput<IntegrationShapeOperation, ISpectrumImageOutput>> m_input;
    std::unique_ptr<SpectrumOutput> m_output;
    Annotation& m_annotation;
    fastsignals::scoped_connection m_labelConnection;
};

class EXPERIMENT_EXPORT EelsIntegrationShapeOperation : public Operation
{
public:
    EelsIntegrationShapeOperation(Experiment& experiment, Threading::BackgroundWorker& worker, Annotation& annotation,
                                  int channelCount);
    ~EelsIntegrationShapeOperation() override;

    // std::logic_error "Connecting to an already connected input is not allowed." when connected.
    void Connect(IEelsSpectrumImageOutput& output);
    void Disconnect() override;
    void UpdateProgress(const ProgressMap&) override {}

    IEelsSpectrumImageOutput& Source() const;
    ISpectrumOutput& Output();
    void UpdateGeometry(polymorphic_value<Types::Shape> shape);

    // The shape's pixel rectangle (right and bottom exclusive): each fraction times the image's
    // width or height, rounded half away from zero, then kept within 0 .. width (height).
    // std::runtime_error "Unsupported Eels integration shape." for a shape that is not a rectangle.
    Imaging::rectangle<long> GetAreaInPixels() const;

private:
    const polymorphic_value<Types::Shape>& GetGeometry() const;
    void SetMetadataIntShape(const polymorphic_value<Types::Shape>& shape);
    void SetMetadataLabel(const std::wstring& label);
    void UpdateSumSpectrum();
    void OnDataChanged(const Imaging::rectangle<int>& changed);

    std::unique_ptr<Spectrum> m_spectrum;
    std::unique_ptr<SingleInput<EelsIntegrationShapeOperation, IEelsSpectrumImageOutput>> m_input;
    std::unique_ptr<SpectrumOutput> m_output;
    Annotation& m_annotation;
    EelsSpectrumImage* m_spectrumImage = nullptr;
    std::unique_ptr<Imaging::Thread::MultiThreadedPool> m_pool;
    fastsignals::scoped_connection m_labelConnection;
    fastsignals::scoped_connection m_dataChangedConnection;
};

} // namespace Qyr::Oskel::DataModel
