/*
 * Two stored values, m_gain and m_offset, stand between the detector and the view. A view request
 * is compared with the stored value and passed to the detector; the detector's report comes back
 * through a signal, is queued on the worker, updates the stored value and then goes to the view.
 * Construction attaches the model source, reads the values, subscribes and fills the view, in that
 * order.
 */
#include "DisplayCapabilities/GainOffsetCapability.h"

#include "Diagnostics/Exception.h"
#include "KELVO/IDetector.h"
#include "KELVO/KelvoException.h"

#include "Threading/BackgroundWorker.h"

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
          std::make_shared<Presenter::GainOffsetCapability>())
    , m_worker(worker)
    , m_detector(detector)
    , m_alive(std::make_shared<GainOffsetCapability*>(this))
{
    m_attachment = Threading::ModelSource<Model::IGainOffsetCapability>::Attach(worker, *this);
    if (!m_detector)
        return;
    m_gain = GetNormalizedGain();
    m_offset = GetNormalizedOffset();
    Connect();
    InitView();
}

GainOffsetCapability::~GainOffsetCapability()
{
    // The subscriptions go first so that later changes queue nothing. Resetting m_alive then
    // expires the weak references of tasks already queued, before the model is detached.
    m_gainConnection.disconnect();
    m_offsetConnection.disconnect();
    m_alive.reset();
    Threading::ModelSource<Model::IGainOffsetCapability>::Detach(m_attachment);
}

double GainOffsetCapability::GetNormalizedGain() const
{
    return m_detector ? m_detector->GetNormalizedGain() : 0.0;
}

double GainOffsetCapability::GetNormalizedOffset() const
{
    return m_detector ? m_detector->GetNormalizedOffset() : 0.0;
}

void GainOffsetCapability::Connect()
{
    // The worker runs the handlers; a notification that arrives after the capability went is
    // dropped there (the weak reference has expired).
    std::weak_ptr<GainOffsetCapability*> alive = m_alive;
    Threading::BackgroundWorker* worker = &m_worker;
    // The outer slot runs on the notifying thread, so it captures the weak reference and the
    // worker pointer instead of this and touches no member there.
    m_gainConnection = m_detector->ConnectNormalizedGainChanged([alive, worker](double gain) {
        worker->Schedule([alive, gain] {
            if (const auto self = alive.lock())
                (*self)->NormalizedGainChanged(gain);
        });
    });
    m_offsetConnection = m_detector->ConnectNormalizedOffsetChanged([alive, worker](double offset) {
        worker->Schedule([alive, offset] {
            if (const auto self = alive.lock())
                (*self)->NormalizedOffsetChanged(offset);
        });
    });
}

void GainOffsetCapability::InitView()
{
    if (!m_detector)
        return;
    if (const auto descriptor = m_detector->GetDescriptor()) {
        bool found = false;
        // Without a text entry found stays false and no label is sent, whatever string came back.
        const std::string text = KELVO::FirstTextEntry(*descriptor, &found);
        if (found)
            View().SetLabel(text);
    }
    View().SetGain(m_gain);
    View().SetOffset(m_offset);
}

void GainOffsetCapability::SetNormalizedGain(double gain)
{
    // With m_gain at 0.5, a request for 0.5 stops here. A request for 0.7 goes to the detector,
    // and m_gain stays 0.5 until NormalizedGainChanged(0.7) runs.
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
    // A refusal leaves m_offset untouched, so repeating the same request reaches the detector
    // again.
    try {
        m_detector->SetNormalizedOffset(offset);
    } catch (const KELVO::KelvoException& error) {
        QYR_THROW(Exception::Warning(error.what()));
    }
}

void GainOffsetCapability::NormalizedGainChanged(double gain)
{
    // A report that equals the stored value is not sent to the view a second time.
    if (GainOffsetDetail::Same(gain, m_gain))
        return;
    m_gain = gain;
    View().SetGain(gain);
}

void GainOffsetCapability::NormalizedOffsetChanged(double offset)
{
    if (GainOffsetDetail::Same(offset, m_offset))
        return;
    m_offset = offset;
    View().SetOffset(offset);
}

} // namespace Qyr::Oskel::DataModel
