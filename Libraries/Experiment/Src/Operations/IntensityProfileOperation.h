#pragma once
// IntensityProfileOperation: the intensity profile of an image along a line profile drawn on it.
// The pipeline's line-profile filter computes the profile; the operation keeps the filter's line
// and width in step with the LineProfile, puts the filter behind its input and publishes the
// filter's output. Complex images get a complex-conversion filter in front, chosen by
// SetComplexRenderingMode. Everything runs on the caller's thread; the profile is computed on the
// pipeline's threads.

#include "ExperimentExport.h"
#include "Operations/Operation.h"
#include "Operations/SingleInput.h"
#include "Operations/TypedOutputs.h"

#include "DisplayBuffers/ImagingTypes.h"
#include "Types/ComplexRenderingMode.h"

#include <atlbase.h>
#include <fastsignals/signal.h>

#include <memory>

namespace Qyr::Oskel::Threading {
class BackgroundWorker;
}
namespace Strainex {
struct ILineProfileFilter;
struct IComplexConversionFilter;
} // namespace Strainex
namespace QyrComTypesLib {
struct IPoint2DFloat;
}
namespace Flumen {
struct IPipelineInput;
}
namespace Qyr::Oskel::DataProcessing {
class FrameRefusals;
}

namespace Qyr::Oskel::DataModel {

class LineProfile;

class EXPERIMENT_EXPORT IntensityProfileOperation : public Operation
{
public:
    // Creates the line-profile filter and its two end points, sends it the line and publishes its
    // output. COM failures raise HResultException.
    IntensityProfileOperation(Experiment& experiment, Threading::BackgroundWorker& worker, LineProfile& line);
    ~IntensityProfileOperation() override;

    // Links the source's pipeline output to the front filter: the line-profile filter, or the
    // conversion filter once it exists. "Connecting to an already connected input is not
    // allowed." when connected.
    void Connect(IImageOutput& source);
    void Disconnect() override;
    // The source's progress is not passed on.
    void UpdateProgress(const ProgressMap&) override {}

    // Sends the line's end points and width to the filter; the line's changes call it.
    void OnLineDataChanged();
    // Puts the conversion filter in front (once) and sets its mode: 0 modulus, 1 real part,
    // 2 phase. Another value throws Error "Complex rendering mode is unknown." after the filter
    // has been created. An input already connected keeps its link until connected again.
    void SetComplexRenderingMode(Types::ComplexRenderingMode mode);

    IImageOutput& Source() const;
    IProfileOutput& Output() const;
    LineProfile& GetLine() const;

    // Whether the conversion filter exists (it is created once).
    bool HasComplexConversion() const { return m_conversionFilter != nullptr; }

private:
    void PutLine(const Imaging::coordinate<double>& p1, const Imaging::coordinate<double>& p2, double width);
    void InitComplexConversion();

    std::unique_ptr<SingleInput<IntensityProfileOperation, IImageOutput>> m_input;
    std::unique_ptr<ProfileOutput> m_output;
    LineProfile& m_line;
    fastsignals::scoped_connection m_lineConnection;
    ATL::CComPtr<Strainex::ILineProfileFilter> m_filter;
    ATL::CComPtr<QyrComTypesLib::IPoint2DFloat> m_firstPoint;
    ATL::CComPtr<QyrComTypesLib::IPoint2DFloat> m_secondPoint;
    ATL::CComPtr<Strainex::IComplexConversionFilter> m_conversionFilter;
    ATL::CComPtr<Flumen::IPipelineInput> m_inputPin;
    // Frames the filters cannot profile (colour pixels, complex pixels of no known number format)
    // reach the experiment's error signal with their reason.
    std::unique_ptr<DataProcessing::FrameRefusals> m_refusals;
};

} // namespace Qyr::Oskel::DataModel
