#pragma once
// Menu validation for the application's modules: whether a menu action applies to the widget the
// user works in, and which widget it should act on. Also the lookup of a series display's frame.

#include "ShellLibExport.h"

class QWidget;

namespace Qyr::Oskel::Widgets {
class ImageSeriesFrame;
}

namespace Qyr::Oskel::ShellLib {

class SHELLLIB_EXPORT IMenuValidationBehavior {
public:
    IMenuValidationBehavior() = default;
    IMenuValidationBehavior(const IMenuValidationBehavior&) = default;
    IMenuValidationBehavior& operator=(const IMenuValidationBehavior&) = default;

    virtual bool IsCompatible(QWidget* widget) = 0;
    virtual bool Validate(QWidget* widget, bool first, bool second) = 0;
    virtual QWidget* RetrieveActiveWidget(QWidget* widget) = 0;
    virtual QWidget* CheckInputCompatibility(QWidget* widget) = 0;
    virtual ~IMenuValidationBehavior();
};

// Actions on series: image displays with capability 5, or the series inside a frame (not while its
// rolling buffer runs, when `first` is asked).
class SHELLLIB_EXPORT SeriesValidationBehavior : public IMenuValidationBehavior {
public:
    bool IsCompatible(QWidget* widget) override;
    // A frame whose inner widget is not a series display validates as false.
    bool Validate(QWidget* widget, bool first, bool second) override;
    QWidget* RetrieveActiveWidget(QWidget* widget) override;
    QWidget* CheckInputCompatibility(QWidget* widget) override;
};

// Actions on single images. With the flag: displays with capability 8 but not 2; without it:
// displays with 0, 1 or 7 and neither 2 nor 8.
class SHELLLIB_EXPORT ImageValidationBehavior : public IMenuValidationBehavior {
public:
    ImageValidationBehavior();
    explicit ImageValidationBehavior(bool flag);

    bool IsCompatible(QWidget* widget) override;
    // A frame whose inner widget is not a series display validates as false.
    bool Validate(QWidget* widget, bool first, bool second) override;
    QWidget* RetrieveActiveWidget(QWidget* widget) override;
    QWidget* CheckInputCompatibility(QWidget* widget) override;

private:
    bool m_flag;
};

// The series frame around a series display (walking up its parents), or the widget itself when it
// is a frame; null otherwise.
SHELLLIB_EXPORT Widgets::ImageSeriesFrame* FindImageSeriesFrame(QWidget* widget);

} // namespace Qyr::Oskel::ShellLib
