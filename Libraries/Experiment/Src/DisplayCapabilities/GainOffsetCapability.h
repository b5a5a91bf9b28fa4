#pragma once
// GainOffsetCapability: the gain and offset control of a STEM detector's image display. It mirrors
// the detector's normalized gain and offset to the view, follows the detector's changes and hands
// the view's requests to the detector; a request the detector refuses becomes a warning. A null
// detector is accepted: the view then hears nothing and the requests do nothing.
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
    GainOffsetCapability(const GainOffsetCapability&) = delete;
    GainOffsetCapability& operator=(const GainOffsetCapability&) = delete;

    std::shared_ptr<Threading::BasePresenter> GetPresenter() override { return Presenter(); }
    KELVO::IStemDetector* GetDetector() const { return m_detector; }
    double GetGain() const { return m_gain; }
    double GetOffset() const { return m_offset; }

    // Requests from the view: equal values (NaN never equal) do not reach the detector; the
    // members follow the detector's change notifications, not the request.
    void SetNormalizedGain(double gain) override;
    void SetNormalizedOffset(double offset) override;

private:
    void NormalizedGainChanged(double gain);
    void NormalizedOffsetChanged(double offset);

    KELVO::IStemDetector* m_detector;
    double m_gain = 0.0;
    double m_offset = 0.0;
    fastsignals::scoped_connection m_gainConnection;
    fastsignals::scoped_connection m_offsetConnection;
    Threading::ModelAttachment m_attachment;
};

} // namespace Qyr::Oskel::DataModel
