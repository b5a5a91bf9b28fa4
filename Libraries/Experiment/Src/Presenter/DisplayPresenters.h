#pragma once
// The presenters that displays hand to the document window. The display subsystem gives them
// their model and view interfaces; here they are shared handles that the window keeps alive for
// as long as it shows a display.

#include "ExperimentExport.h"

#include "Presenter/BasePresenter.h"
#include "presenters/DisplayWindows.h"
#include "presenters/ImageDisplay.h"
#include "presenters/PlotDisplay.h"
#include "presenters/QuantificationSettings.h"

namespace Qyr::Oskel::Presenter {

class EXPERIMENT_EXPORT SpectrumDisplay : public Threading::BasePresenter
{
};

} // namespace Qyr::Oskel::Presenter
