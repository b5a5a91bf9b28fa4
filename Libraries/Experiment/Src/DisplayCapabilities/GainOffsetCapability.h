#pragma once
// GainOffsetCapability: the gain and offset control of a STEM detector's image display. It mirrors
// the detector's normalized gain and offset to the view, follows the detector's changes and hands
// the view's requests to the detector; a request the detector refuses becomes a warning. A null
// detector is accepted: the view then hears nothing and the requests do nothing.
//
// The detector may notify on any thread (the instrument's own among them): notifications are
// brought to the worker before they are compared and stored, so the gain and offset are only
// touched there. Notifications still queued when the capability goes are dropped.

#include "ExperimentExport.h"
#include "Presenter/ViewCallInterfaces.h"

#include <fastsignals/signal.h>

#include <memory>

namespace Qyr::Oskel::KELVO {
class IStemDetector;
}

namespace Qyr::Oskel::DataModel {

class EXPERIMENT_EXPORT GainOffsetCapability
    : public Threading::Model<Model::IGainOffsetCapability, Presenter::GainOffsetCapability>
{
public:
    // On the worker. The detector must outlive the capability.
    GainOffsetCapability(Threading::BackgroundWorker& worker, KELVO::IStemDetector* detector);
    ~GainOffsetCapability() override;
    // Not movable: the model source and the detector's subscriptions refer to this object.
    GainOffsetCapability(const GainOffsetCapability&) = delete;
    GainOffsetCapability& operator=(const GainOffsetCapability&) = delete;
    GainOffsetCapability(GainOffsetCapability&&) = delete;
    GainOffsetCapability& operator=(GainOffsetCapability&&) = delete;

    KELVO::IStemDetector* GetDetector() const { return m_detector; }
    // The values last known to the model (worker thread).
    double GetGain() const { return m_gain; }
    double GetOffset() const { return m_offset; }

protected:
    std::shared_ptr<Threading::BasePresenter> GetPresenter() override { return Presenter(); }
    // Requests from the view: equal values (NaN never equal) do not reach the detector; the
    // members follow the detector's change notifications, not the request. A refusal leaves as
    // Exception::Warning with the detector's message.
    void SetNormalizedGain(double gain) override;
    void SetNormalizedOffset(double offset) override;

private:
    double GetNormalizedGain() const;
    double GetNormalizedOffset() const;
    void NormalizedGainChanged(double gain);
    void NormalizedOffsetChanged(double offset);
    void Connect();
    void InitView();

    Threading::BackgroundWorker& m_worker;
    KELVO::IStemDetector* m_detector;
    double m_gain = 0.0;
    double m_offset = 0.0;
    // Lives as long as the capability; the notifications brought to the worker check it.
    std::shared_ptr<GainOffsetCapability*> m_alive;
    fastsignals::scoped_connection m_gainConnection;
    fastsignals::scoped_connection m_offsetConnection;
    Threading::ModelAttachment m_attachment;
};

} // namespace Qyr::Oskel::DataModel
