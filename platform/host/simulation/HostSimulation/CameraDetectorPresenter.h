#pragma once
// The presenter of the host's camera detectors (Presenter::CameraDetector, which the data model's
// bindings only forward-declare): the instrument panels' camera-detector interfaces, model side
// and view side. The simulated camera detector gives one to each view that asks
// (ICameraDetector::GetPresenter); the positioning capability publishes it.

#include "presenters/Instrument.h"

namespace Qyr::Oskel::Presenter {

class CameraDetectorModelSource : public Threading::ModelSource<Model::ICameraDetector>
{
};

class CameraDetectorViewSource : public Threading::ViewSource<View::ICameraDetector>
{
};

class CameraDetector : public Threading::Presenter<CameraDetectorModelSource, CameraDetectorViewSource>
{
};

} // namespace Qyr::Oskel::Presenter
