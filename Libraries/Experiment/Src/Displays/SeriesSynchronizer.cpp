/*
 * Relays frame choices between the registered displays and their select operations, with m_series
 * as the registry and m_linked as the switch. A display's signal enters through a slot made in
 * AddSeries and goes to FrameSelectionChanged or TrackLastFrameEnabled, then on to the sliders of
 * the other displays and to the operations, or just to the source's own operation when unlinked.
 * The series output is told last, after the relay. Adding or removing a series recomputes the
 * link, which a display's synchronise button can override until the next such change.
 */
#include "Displays/SeriesSynchronizer.h"

#include "Displays/IImageSeriesDisplay.h"
#include "Image/Image.h"
#include "Operations/SeriesSelectOperation.h"
#include "Operations/TypedOutputs.h"

#include <algorithm>
#include <stdexcept>

namespace Qyr::Oskel::DataModel {

SeriesSynchronizer::SeriesSynchronizer() = default;

SeriesSynchronizer::~SeriesSynchronizer() = default;

void SeriesSynchronizer::AddSeries(ISeriesSelectOperation* operation, IImageSeriesDisplay* display,
                                   IImageSeriesOutput* output)
{
    // Without a display there is nothing to subscribe to and no key to find the series by later,
    // so the call leaves the list and the link unchanged.
    if (!display)
        return;
    auto series = std::make_unique<Series>();
    series->operation = operation;
    series->display = display;
    series->connections.emplace_back(display->ConnectFrameSelected([this, display, output](long index) {
        FrameSelectionChanged(index, display);
        if (output)
            output->FireSeriesChanged(static_cast<std::int32_t>(index), false);
    }));
    series->connections.emplace_back(display->ConnectTrackLastFrameSelected([this, display, output] {
        TrackLastFrameEnabled(display);
        if (output) {
            const Image* image = output->GetImage();
            // Index of the newest frame: 5 frames give 4, while 0 frames or no image give -1.
            const long last = image ? static_cast<long>(image->GetFrameCount()) - 1 : -1;
            output->FireSeriesChanged(static_cast<std::int32_t>(last), true);
        }
    }));
    series->connections.emplace_back(display->ConnectSynchronizationEnabled(
        [this, display](bool enabled) { SynchronizationEnabled(display, enabled); }));
    series->connections.emplace_back(display->ConnectDestroyed([this, display] { RemoveSeries(display); }));
    m_series.push_back(std::move(series));
    // The series must be in the list by now, because the link is decided from the list's size: the
    // first series gives 1 and no link, the second gives 2 and links both.
    EnableLinkIfNeeded();
}

void SeriesSynchronizer::RemoveSeries(IImageSeriesDisplay* display)
{
    // Taken out first and destroyed last: the slot that calls this may be one of the removed ones.
    std::vector<std::unique_ptr<Series>> removed;
    for (auto it = m_series.begin(); it != m_series.end();) {
        if ((*it)->display == display) {
            removed.push_back(std::move(*it));
            it = m_series.erase(it);
        } else {
            ++it;
        }
    }
    if (!removed.empty())
        EnableLinkIfNeeded();
}

void SeriesSynchronizer::EnableLinkIfNeeded()
{
    // The count alone decides, so a link switched off by button comes back when a third series is
    // added, and going from two series to one clears it on the display that remains.
    m_linked = m_series.size() >= 2;
    for (auto* display : GetAllDisplays()) {
        display->ShowSynchronizeButton(m_linked);
        display->CheckSynchronizeButton(m_linked);
    }
}

void SeriesSynchronizer::FrameSelectionChanged(long index, IImageSeriesDisplay* source)
{
    if (m_linked) {
        // The source's slider is left out because the choice came from it; its operation is still
        // among those updated next.
        UpdateSliders(GetAllDisplaysExceptSource(source), index);
        UpdateImages(GetSeriesSelectOperations(), index);
    } else {
        UpdateImages({GetSeriesSelectOperation(source)}, index);
    }
}

void SeriesSynchronizer::TrackLastFrameEnabled(IImageSeriesDisplay* source)
{
    if (m_linked) {
        EnableTrackLastFrameOnDisplays(GetAllDisplaysExceptSource(source));
        EnableTrackLastFrameOnOperations(GetSeriesSelectOperations());
    } else {
        EnableTrackLastFrameOnOperations({GetSeriesSelectOperation(source)});
    }
}

void SeriesSynchronizer::SynchronizationEnabled(IImageSeriesDisplay* source, bool enabled)
{
    // Set before SynchronizeSeries, whose two paths read m_linked to decide whether to reach the
    // other series. Switching off moves no frame.
    m_linked = enabled;
    for (auto* display : GetAllDisplaysExceptSource(source))
        display->CheckSynchronizeButton(enabled);
    if (enabled)
        SynchronizeSeries(source);
}

void SeriesSynchronizer::SynchronizeSeries(IImageSeriesDisplay* display)
{
    // The display whose button was used sets the state for the others. Tracking wins over its
    // index, which is read only when it is not tracking.
    if (display->GetTrackingLastFrame())
        TrackLastFrameEnabled(display);
    else
        FrameSelectionChanged(display->GetSeriesIndex(), display);
}

ISeriesSelectOperation* SeriesSynchronizer::GetSeriesSelectOperation(IImageSeriesDisplay* display) const
{
    const auto it = std::find_if(m_series.begin(), m_series.end(),
                                 [display](const auto& series) { return series->display == display; });
    if (it == m_series.end())
        throw std::runtime_error("Cannot find SeriesSelectOperation.");
    return (*it)->operation;
}

std::vector<ISeriesSelectOperation*> SeriesSynchronizer::GetSeriesSelectOperations() const
{
    std::vector<ISeriesSelectOperation*> operations;
    for (const auto& series : m_series)
        operations.push_back(series->operation);
    return operations;
}

std::vector<IImageSeriesDisplay*> SeriesSynchronizer::GetAllDisplays() const
{
    std::vector<IImageSeriesDisplay*> displays;
    for (const auto& series : m_series)
        displays.push_back(series->display);
    return displays;
}

std::vector<IImageSeriesDisplay*> SeriesSynchronizer::GetAllDisplaysExceptSource(IImageSeriesDisplay* source) const
{
    std::vector<IImageSeriesDisplay*> displays;
    for (const auto& series : m_series)
        if (series->display != source)
            displays.push_back(series->display);
    return displays;
}

void SeriesSynchronizer::EnableTrackLastFrameOnDisplays(const std::vector<IImageSeriesDisplay*>& displays)
{
    for (auto* display : displays)
        display->SetTrackingLastFrame();
}

void SeriesSynchronizer::EnableTrackLastFrameOnOperations(const std::vector<ISeriesSelectOperation*>& operations)
{
    for (auto* operation : operations)
        if (operation)
            operation->TrackLastFrame();
}

void SeriesSynchronizer::UpdateSliders(const std::vector<IImageSeriesDisplay*>& displays, long index)
{
    for (auto* display : displays)
        display->SetSeriesIndex(index);
}

void SeriesSynchronizer::UpdateImages(const std::vector<ISeriesSelectOperation*>& operations, long index)
{
    // Checked before the cast to unsigned, where -1 would become a huge frame number.
    if (index < 0)
        return;
    for (auto* operation : operations)
        if (operation)
            operation->SelectFrame(static_cast<unsigned int>(index));
}

} // namespace Qyr::Oskel::DataModel
