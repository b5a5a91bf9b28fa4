#pragma once
// IImageSeriesDisplay: what features and the series synchroniser ask of an image-series display.
// The programmatic setters update the display and its view without firing the display's signals;
// the signals fire only for choices made in the view, so listeners that move other displays
// cannot start a loop.

#include "ExperimentExport.h"

#include <fastsignals/signal.h>

namespace Qyr::Oskel::DataModel {

class EXPERIMENT_EXPORT IImageSeriesDisplay
{
public:
    virtual ~IImageSeriesDisplay();

    virtual long GetSeriesIndex() const = 0;
    virtual void SetSeriesIndex(long index) = 0;
    virtual void SetSeriesIndexToLastFrame() = 0;
    virtual void SetFrameCount(long count) = 0;
    virtual bool GetTrackingLastFrame() const = 0;
    virtual void SetTrackingLastFrame() = 0;
    virtual void ShowSynchronizeButton(bool show) = 0;
    virtual void CheckSynchronizeButton(bool checked) = 0;
    virtual fastsignals::advanced_connection ConnectTrackLastFrameSelected(fastsignals::function<void()> slot) = 0;
    virtual fastsignals::advanced_connection ConnectFrameSelected(fastsignals::function<void(long)> slot) = 0;
    virtual fastsignals::advanced_connection ConnectSynchronizationEnabled(fastsignals::function<void(bool)> slot) = 0;
    // The slot runs once, at the start of the display's destruction: holders of the display's
    // address (the series synchroniser) let go of it there.
    virtual fastsignals::advanced_connection ConnectDestroyed(fastsignals::function<void()> slot) = 0;

protected:
    IImageSeriesDisplay() = default;
    IImageSeriesDisplay(const IImageSeriesDisplay&) = default;
    IImageSeriesDisplay& operator=(const IImageSeriesDisplay&) = default;
};

} // namespace Qyr::Oskel::DataModel
