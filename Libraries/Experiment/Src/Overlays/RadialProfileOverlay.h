#pragma once
// RadialProfileOverlay: shows the arc of a radial profile on an image display and relays the
// view's two centring requests. This is the part the radial profile operation relies on: the arc,
// the request signals and the diffraction-pattern mode; the display chain builds its view side.

#include "ExperimentExport.h"

#include <fastsignals/signal.h>

#include <atomic>

namespace Qyr::Oskel::DataModel {

class RadialProfile;

class EXPERIMENT_EXPORT RadialProfileOverlay
{
public:
    // The arc is not owned and must outlive the overlay.
    explicit RadialProfileOverlay(RadialProfile& arc);
    virtual ~RadialProfileOverlay();
    RadialProfileOverlay(const RadialProfileOverlay&) = delete;
    RadialProfileOverlay& operator=(const RadialProfileOverlay&) = delete;

    RadialProfile& GetArc() const { return m_arc; }

    // The slots run on the thread that raises the request: the model's thread, where the view's
    // calls arrive.
    fastsignals::connection ConnectCenterOnImageRequestSignal(fastsignals::function<void()> slot);
    fastsignals::connection ConnectCenterOnDiffractionPatternRequestSignal(fastsignals::function<void()> slot);

    // The view's requests: centre the arc on the image, on the diffraction pattern.
    void CenterOnImage();
    void CenterOnDiffractionPattern();

    // Whether the shown image is a diffraction pattern (the view offers the pattern centring only
    // then). Any thread.
    void SetDiffractionPatternMode(bool on);
    bool GetDiffractionPatternMode() const;

private:
    RadialProfile& m_arc;
    fastsignals::signal<void()> m_centerOnImage;
    fastsignals::signal<void()> m_centerOnDiffractionPattern;
    std::atomic<bool> m_diffractionPatternMode{false};
};

} // namespace Qyr::Oskel::DataModel
