#pragma once
// Messages of the shell windows: the load request of dropped files and what the displays report
// about the mouse cursor (read by the status bar's cursor read-out).

#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>
#include <string>
#include <vector>

namespace Qyr::Oskel::UiMessages {

// Files to open as experiments, local paths in the order given.
struct RequestLoadExperiments {
    QStringList paths;
};

// The cursor over a plot: its coordinates as texts; the third is empty when there is none.
struct PlotMouseCursorInfoMessage {
    QString first;
    QString second;
    QString third;
};

// The cursor left a display.
struct MouseCursorExitMessage {};

// One further value at the cursor (a channel of a multi-channel image, a quantified element...).
struct MouseCursorValue {
    double value = 0.0;
    double real = 0.0;        // complex values
    double imaginary = 0.0;   // complex values
    std::wstring unit;
    std::wstring name;
    int kind = 1;             // 0 whole number, 1 real number, 2 complex number; other values show no text
};

// The cursor over an image: fractional pixel position and the image's calibration.
struct ImageMouseCursorInfoMessage {
    double x = 0.0;               // column in image pixels
    double y = 0.0;               // row in image pixels
    double pixelSizeX = 1.0;      // calibrated units per pixel
    double pixelSizeY = 1.0;
    std::string unit = "px";      // "px" for an uncalibrated image
    double offsetX = 0.0;         // calibrated position of pixel edge 0
    double offsetY = 0.0;
    QSize imageSize;
    bool noFurtherValues = false; // when true the further values are not shown
    std::vector<MouseCursorValue> values;
    std::optional<double> intensity;
};

} // namespace Qyr::Oskel::UiMessages
