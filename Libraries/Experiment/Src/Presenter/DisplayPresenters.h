#pragma once
// The presenters that displays hand to the document window, which keeps them alive for as long
// as it shows a display.

#include "ExperimentExport.h"

#include "Presenter/BasePresenter.h"
#include "presenters/DisplayWindows.h"
#include "presenters/ImageDisplay.h"
#include "presenters/PlotDisplay.h"
#include "presenters/QuantificationSettings.h"
#include "presenters/SpectrumDisplay.h"

