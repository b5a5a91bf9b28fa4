#pragma once
// SeriesSynchronizer: keeps the frame selection of several image series in step (the series of
// the detectors of one STEM acquisition). Each series is a series-select operation (may be null:
// then no operation is called for it), an image-series display and the series output. While the
// series are linked, a frame chosen in one display's view, or a request to follow the newest
// frame, moves every other display and every operation; unlinked, each display drives only its
// own operation. Registering a second series links them.
//
// Lifetimes: the synchroniser holds the subscriptions it makes to a display and ends them when the
// series leaves (RemoveSeries) or the synchroniser is destroyed, so no display reaches a destroyed
// synchroniser. A display that is destroyed first removes its series itself (through its
// destroyed signal), so the synchroniser never calls a destroyed display. The owner (the STEM
// feature) calls RemoveSeries when it removes a detector; the operations and outputs must stay
// alive while their series is registered. Worker thread only.

#include "ExperimentExport.h"

#include <fastsignals/signal.h>

#include <memory>
#include <utility>
#include <vector>

namespace Qyr::Oskel::DataModel {

class IImageSeriesDisplay;
class IImageSeriesOutput;
class ISeriesSelectOperation;

class EXPERIMENT_EXPORT SeriesSynchronizer
{
public:
    SeriesSynchronizer();
    ~SeriesSynchronizer();
    SeriesSynchronizer(const SeriesSynchronizer&) = delete;
    SeriesSynchronizer& operator=(const SeriesSynchronizer&) = delete;

    // Registers a series and subscribes to its display's view choices, then links the series
    // when two or more are registered.
    void AddSeries(ISeriesSelectOperation* operation, IImageSeriesDisplay* display, IImageSeriesOutput* output);
    // Removes every series of the display and ends its subscriptions, then re-evaluates linking
    // on the displays that remain. Nothing for a display that is not registered.
    void RemoveSeries(IImageSeriesDisplay* display);

    bool IsLinked() const { return m_linked; }
    std::size_t GetSeriesCount() const { return m_series.size(); }

private:
    struct Series
    {
        ISeriesSelectOperation* operation = nullptr;
        IImageSeriesDisplay* display = nullptr;
        std::vector<fastsignals::advanced_scoped_connection> connections;
    };

    void EnableLinkIfNeeded();
    void FrameSelectionChanged(long index, IImageSeriesDisplay* source);
    void TrackLastFrameEnabled(IImageSeriesDisplay* source);
    void SynchronizationEnabled(IImageSeriesDisplay* source, bool enabled);
    void SynchronizeSeries(IImageSeriesDisplay* display);
    // The operation of the first series of the display; std::runtime_error "Cannot find
    // SeriesSelectOperation." when the display is not registered (the operation may be null).
    ISeriesSelectOperation* GetSeriesSelectOperation(IImageSeriesDisplay* display) const;
    std::vector<ISeriesSelectOperation*> GetSeriesSelectOperations() const;
    std::vector<IImageSeriesDisplay*> GetAllDisplays() const;
    std::vector<IImageSeriesDisplay*> GetAllDisplaysExceptSource(IImageSeriesDisplay* source) const;
    static void EnableTrackLastFrameOnDisplays(const std::vector<IImageSeriesDisplay*>& displays);
    static void EnableTrackLastFrameOnOperations(const std::vector<ISeriesSelectOperation*>& operations);
    static void UpdateSliders(const std::vector<IImageSeriesDisplay*>& displays, long index);
    // Null operations are skipped, and so is a negative index (no frame to select).
    static void UpdateImages(const std::vector<ISeriesSelectOperation*>& operations, long index);

    std::vector<std::unique_ptr<Series>> m_series;
    bool m_linked = false;
};

} // namespace Qyr::Oskel::DataModel
