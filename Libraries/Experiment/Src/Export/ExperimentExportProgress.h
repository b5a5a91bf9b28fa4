#pragma once
// ExperimentExportProgress: one overall progress of an experiment export from the progress of
// each exported display. Each display weighs by the images it contributes (a series display with
// many frames weighs more than a single image); the overall progress is the weighted sum of the
// displays' own progress values. The spectrum-image job of an export is registered under the null
// display with no images, so it weighs nothing.
//
// A small value class, defined here whole.

#include "Displays/Display.h"
#include "Displays/ImageDisplay.h"

#include <cstdint>
#include <map>
#include <stdexcept>

namespace Qyr::Oskel::DataModel {

class ExperimentExportProgress
{
public:
    struct DisplayEntry
    {
        const Display* display = nullptr;
        double progress = 0.0;
        double weight = 0.0;
    };

    ExperimentExportProgress() = default;
    ExperimentExportProgress(const ExperimentExportProgress&) = default;
    ExperimentExportProgress& operator=(const ExperimentExportProgress&) = default;
    ExperimentExportProgress(ExperimentExportProgress&& other) noexcept
        : m_progress(other.m_progress), m_displays(std::move(other.m_displays)), m_imageCounts(std::move(other.m_imageCounts))
    {
        other.m_displays.clear();
        other.m_imageCounts.clear();
    }
    ExperimentExportProgress& operator=(ExperimentExportProgress&& other) noexcept
    {
        m_progress = other.m_progress;
        m_displays = std::move(other.m_displays);
        m_imageCounts = std::move(other.m_imageCounts);
        other.m_displays.clear();
        other.m_imageCounts.clear();
        return *this;
    }

    // Sets (or replaces) the display's image count and (re)starts it at progress 0; every weight
    // and the overall progress are computed again. The null display is the spectrum-image job.
    void AddDisplay(const ImageDisplay* display, std::uint32_t count)
    {
        m_imageCounts[display] = count;
        AddDisplayImpl(display);
    }
    void AddDisplay(const ImageDisplay& display, std::uint32_t count) { AddDisplay(&display, count); }

    // The display's own progress, 1 for values above 1 (no lower bound; NaN is kept). A display
    // never added: std::out_of_range "invalid map<K, T> key".
    void AddProgress(const Display* display, double value)
    {
        const auto it = m_displays.find(display);
        if (it == m_displays.end())
            throw std::out_of_range("invalid map<K, T> key");
        it->second.progress = value > 1.0 ? 1.0 : value;
        CalculateCurrentProgress();
    }
    void AddProgress(const Display& display, double value) { AddProgress(&display, value); }

    double GetProgress() const { return m_progress; }

    void Reset()
    {
        m_progress = 0.0;
        m_displays.clear();
        m_imageCounts.clear();
    }

private:
    void AddDisplayImpl(const Display* display)
    {
        m_displays[display] = DisplayEntry{display, 0.0, 0.0};
        CalculateDisplaysSpecWeights();
        CalculateCurrentProgress();
    }

    void CalculateDisplaysSpecWeights()
    {
        std::int32_t total = 0;
        for (const auto& [display, count] : m_imageCounts)
            total += static_cast<std::int32_t>(count);
        for (auto& [key, entry] : m_displays) {
            const auto it = m_imageCounts.find(dynamic_cast<const ImageDisplay*>(entry.display));
            if (it == m_imageCounts.end())
                throw std::out_of_range("invalid map<K, T> key");
            entry.weight = total == 0 ? 0.0 : static_cast<double>(it->second) / static_cast<double>(total);
        }
    }

    void CalculateCurrentProgress()
    {
        double progress = 0.0;
        for (const auto& [key, entry] : m_displays)
            progress += entry.weight * entry.progress;
        m_progress = progress;
    }

    double m_progress = 0.0;
    std::map<const Display*, DisplayEntry> m_displays;
    std::map<const ImageDisplay*, std::uint32_t> m_imageCounts;
};

} // namespace Qyr::Oskel::DataModel
