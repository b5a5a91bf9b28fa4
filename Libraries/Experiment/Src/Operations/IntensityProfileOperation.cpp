/*
 * Keeps a pipeline filter that samples an image along a line in step with that line, and publishes
 * its result as a profile output. The constructor wires the fixed part: line signal, filter,
 * refusal reporting, end points and output. Connect then attaches an image to whichever pin
 * m_inputPin holds, which is the one piece of state that decides where frames enter. Setting a
 * complex rendering mode moves that pin to a conversion filter placed ahead of the profile filter,
 * so a mode set before Connect takes part in the first link.
 */
#include "Operations/IntensityProfileOperation.h"

#include "CheckedCoCreateInstance.h"
#include "FrameRefusals.h"
#include "Operations/ComplexConversion.h"
#include "Pipeline/PipelineEnds.h"
#include "Profiles/Profiles.h"

#include "ComErrors/HResultException.h"
#include "MetadataLib/ComTypes.h"
#include "strainex/NumericFilters.h"

#include <boost/current_function.hpp>

namespace Qyr::Oskel::DataModel {

IntensityProfileOperation::IntensityProfileOperation(Experiment& experiment, Threading::BackgroundWorker&,
                                                     LineProfile& line)
    : Operation(experiment), m_input(std::make_unique<SingleInput<IntensityProfileOperation, IImageOutput>>(*this)),
      m_output(std::make_unique<ProfileOutput>(*this)), m_line(line)
{
    // The connection is scoped to this object, so the captured this is not called after the
    // operation is gone.
    m_lineConnection = m_line.ConnectDataChangedSignal([this] { OnLineDataChanged(); });
    m_filter = CheckedCoCreateInstance<Strainex::ILineProfileFilter>(Strainex::CLSID_LineProfileFilter);
    // Created before either filter is watched; InitComplexConversion later adds the conversion
    // filter to this same object, so refusals from both reach TriggerError.
    m_refusals = std::make_unique<DataProcessing::FrameRefusals>([this](const std::string& reason) { TriggerError(reason); });
    m_refusals->Watch(m_filter);
    m_firstPoint = CheckedCoCreateInstance<QyrComTypesLib::IPoint2DFloat>(QyrComTypesLib::CLSID_Point2DFloat);
    m_secondPoint = CheckedCoCreateInstance<QyrComTypesLib::IPoint2DFloat>(QyrComTypesLib::CLSID_Point2DFloat);
    // The signal reports changes alone, so the line's present state is sent once here; otherwise
    // the filter would have no line until the first edit.
    PutLine(m_line.GetP1(), m_line.GetP2(), m_line.GetWidth());
    ThrowIfFailed(m_filter->get_Input(&m_inputPin), "ILineProfileFilter::get_Input");
    ATL::CComPtr<Flumen::IPipelineSource> output;
    ThrowIfFailed(m_filter->get_Output(&output), "ILineProfileFilter::get_Output");
    static_cast<IProfileOutput&>(*m_output).SetSource(std::make_shared<Pipeline::ImagingPipelineSource>(output));
}

IntensityProfileOperation::~IntensityProfileOperation()
{
    // The refusal watcher goes first, while the filters it watches are still held.
    m_refusals.reset();
    m_inputPin.Release();
    m_conversionFilter.Release();
    m_secondPoint.Release();
    m_firstPoint.Release();
    m_filter.Release();
    m_lineConnection.disconnect();
    m_output.reset();
    m_input.reset();
}

void IntensityProfileOperation::Connect(IImageOutput& source)
{
    m_input->ThrowIfConnected();
    m_input->Connect(source, std::make_shared<Pipeline::ImagingPipelineSink>(m_inputPin));
}

void IntensityProfileOperation::Disconnect()
{
    m_input->Disconnect();
}

void IntensityProfileOperation::OnLineDataChanged()
{
    PutLine(m_line.GetP1(), m_line.GetP2(), m_line.GetWidth());
}

void IntensityProfileOperation::PutLine(const Imaging::coordinate<double>& p1, const Imaging::coordinate<double>& p2,
                                        double width)
{
    // The two point objects are created once and refilled on each call, so SetLine has to follow
    // all four puts to hand over the new coordinates. A failing call throws and skips the rest: if
    // put_Width fails, the new line has already been sent.
    ThrowIfFailed(m_firstPoint->put_X(p1.x), "IPoint2DFloat::put_X");
    ThrowIfFailed(m_firstPoint->put_Y(p1.y), "IPoint2DFloat::put_Y");
    ThrowIfFailed(m_secondPoint->put_X(p2.x), "IPoint2DFloat::put_X");
    ThrowIfFailed(m_secondPoint->put_Y(p2.y), "IPoint2DFloat::put_Y");
    ThrowIfFailed(m_filter->SetLine(m_firstPoint, m_secondPoint), "ILineProfileFilter::SetLine");
    ThrowIfFailed(m_filter->put_Width(width), "ILineProfileFilter::put_Width");
}

void IntensityProfileOperation::InitComplexConversion()
{
    // Later mode changes reuse the existing filter and its links, and just put a new mode.
    if (m_conversionFilter)
        return;
    m_conversionFilter = CheckedCoCreateInstance<Strainex::IComplexConversionFilter>(Strainex::CLSID_ComplexConversionFilter);
    m_refusals->Watch(m_conversionFilter);
    // CComPtr's address operator expects an empty pointer, so the profile filter's pin is released
    // before the conversion filter's pin is stored. From here on Connect feeds the conversion
    // filter.
    m_inputPin.Release();
    ThrowIfFailed(m_conversionFilter->get_Input(&m_inputPin), "IComplexConversionFilter::get_Input");
    ATL::CComPtr<Flumen::IPipelineInput> profileInput;
    ThrowIfFailed(m_filter->get_Input(&profileInput), "ILineProfileFilter::get_Input");
    ATL::CComPtr<Flumen::IPipelineSource> converted;
    ThrowIfFailed(m_conversionFilter->get_Output(&converted), "IComplexConversionFilter::get_Output");
    // Joins the two filters: image, conversion filter, profile filter, output.
    ThrowIfFailed(profileInput->Connect(converted), "IPipelineInput::Connect");
    ATL::CComPtr<Flumen::IPipelineSource> output;
    ThrowIfFailed(m_filter->get_Output(&output), "ILineProfileFilter::get_Output");
    // The published source still comes from the profile filter, since the conversion sits upstream
    // of it.
    static_cast<IProfileOutput&>(*m_output).SetSource(std::make_shared<Pipeline::ImagingPipelineSource>(output));
}

void IntensityProfileOperation::SetComplexRenderingMode(Types::ComplexRenderingMode mode)
{
    InitComplexConversion();
    const ULONG code = ComplexConversionCode(mode, "Libraries/Experiment/Src/IntensityProfileOperation",
                                             BOOST_CURRENT_FUNCTION, __LINE__);
    ThrowIfFailed(m_conversionFilter->put_Mode(code), "IComplexConversionFilter::put_Mode");
}

IImageOutput& IntensityProfileOperation::Source() const
{
    return m_input->GetSource();
}

IProfileOutput& IntensityProfileOperation::Output() const
{
    return *m_output;
}

LineProfile& IntensityProfileOperation::GetLine() const
{
    return m_line;
}

} // namespace Qyr::Oskel::DataModel
