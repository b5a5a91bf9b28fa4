#include "DisplayCapabilities/GainOffsetCapability.h"

#include "Diagnostics/Exception.h"
#include "KELVO/IDetector.h"
#include "KELVO/KelvoException.h"

namespace Qyr::Oskel::DataModel {

namespace GainOffsetDetail {

// Equal only when neither is NaN and both are the same.
bool Same(double a, double b)
{
    return a == b;
}

} // namespace GainOffsetDetail

GainOffsetCapability::GainOffsetCapability(Threading::BackgroundWorker& worker, KELVO::IStemDetector* detector)
    : Threading::Model<Model::IGainOffsetCapability, Presenter::GainOffsetCapability>(
          std::make_shared<Presenter::GainOffsetCapability>()),
      m_detector(detector)
{
    m_attachment = Threading::ModelSource<Model::IGainOffsetCapability>::Attach(worker, *this);
    if (!m_detector)
        return;
    m_gain = m_detector->GetNormalizedGain();
    m_offset = m_detector->GetNormalizedOffset();
    m_gainConnection = m_detector->ConnectNormalizedGainChanged([this](double gain) { NormalizedGainChanged(gain); });
    m_offsetConnection =
        m_detector->ConnectNormalizedOffsetChanged([this](double offset) { NormalizedOffsetChanged(offset); });
    View().Initialize(m_detector->GetName());
    View().NormalizedGainChanged(m_gain);
    View().NormalizedOffsetChanged(m_offset);
}

GainOffsetCapability::~GainOffsetCapability()
{
    m_gainConnection.disconnect();
    m_offsetConnection.disconnect();
    Threading::ModelSource<Model::IGainOffsetCapability>::Detach(m_attachment);
}

void GainOffsetCapability::SetNormalizedGain(double gain)
{
    if (!m_detector || GainOffsetDetail::Same(gain, m_gain))
        return;
    try {
        m_detector->SetNormalizedGain(gain);
    } catch (const KELVO::KelvoException& error) {
        QYR_THROW(Exception::Warning(error.what()));
    }
}

void GainOffsetCapability::SetNormalizedOffset(double offset)
{
    if (!m_detector || GainOffsetDetail::Same(offset, m_offset))
        return;
    try {
        m_detector->SetNormalizedOffset(offset);
    } catch (const KELVO::KelvoException& error) {
        QYR_THROW(Exception::Warning(error.what()));
    }
}

void GainOffsetCapability::NormalizedGainChanged(double gain)
{
    if (GainOffsetDetail::Same(gain, m_gain))
        return;
    m_gain = gain;
    View().NormalizedGainChanged(gain);
}

void GainOffsetCapability::NormalizedOffsetChanged(double offset)
{
    if (GainOffsetDetail::Same(offset, m_offset))
        return;
    m_offset = offset;
    View().NormalizedOffsetChanged(offset);
}

} // namespace Qyr::Oskel::DataModel
