#include "MenuValidation.h"

#include "Widgets/Displays.h"

namespace Qyr::Oskel::ShellLib {

namespace MenuValidationDetail {

bool Has(const Widgets::ImageWidget& widget, int capability)
{
    return widget.GetDisplayCapabilities().HasCapability(static_cast<Types::DisplayCapability>(capability));
}

// The series display inside a frame, or null when the frame holds something else.
Widgets::ImageSeriesWidget* InnerSeries(Widgets::ImageSeriesFrame& frame)
{
    return qobject_cast<Widgets::ImageSeriesWidget*>(frame.GetInnerWidget());
}

} // namespace MenuValidationDetail

IMenuValidationBehavior::~IMenuValidationBehavior() = default;

bool SeriesValidationBehavior::IsCompatible(QWidget* widget)
{
    auto* image = qobject_cast<Widgets::ImageWidget*>(widget);
    return image && MenuValidationDetail::Has(*image, 5);
}

bool SeriesValidationBehavior::Validate(QWidget* widget, bool first, bool second)
{
    bool ok = second && widget;
    auto* frame = qobject_cast<Widgets::ImageSeriesFrame*>(widget);
    if (!frame)
        return ok;
    Widgets::ImageSeriesWidget* inner = MenuValidationDetail::InnerSeries(*frame);
    if (!inner)
        return false;
    if (first && inner->IsRollingBufferOn())
        ok = false;
    if (ok)
        return IsCompatible(inner);
    return ok;
}

QWidget* SeriesValidationBehavior::RetrieveActiveWidget(QWidget* widget)
{
    return widget;
}

QWidget* SeriesValidationBehavior::CheckInputCompatibility(QWidget* widget)
{
    if (auto* frame = qobject_cast<Widgets::ImageSeriesFrame*>(widget))
        return MenuValidationDetail::InnerSeries(*frame);
    return nullptr;
}

ImageValidationBehavior::ImageValidationBehavior() : m_flag(false) {}
ImageValidationBehavior::ImageValidationBehavior(bool flag) : m_flag(flag) {}

bool ImageValidationBehavior::IsCompatible(QWidget* widget)
{
    auto* image = qobject_cast<Widgets::ImageWidget*>(widget);
    if (!image)
        return false;
    using MenuValidationDetail::Has;
    if (m_flag)
        return !Has(*image, 2) && Has(*image, 8);
    return (Has(*image, 0) || Has(*image, 1) || Has(*image, 7)) && !Has(*image, 2) && !Has(*image, 8);
}

bool ImageValidationBehavior::Validate(QWidget* widget, bool first, bool second)
{
    if (!second || !widget)
        return false;
    if (auto* frame = qobject_cast<Widgets::ImageSeriesFrame*>(widget))
    {
        Widgets::ImageSeriesWidget* inner = MenuValidationDetail::InnerSeries(*frame);
        if (!inner)
            return false;
        return IsCompatible(inner) && !(first && inner->IsRollingBufferOn());
    }
    return !first && IsCompatible(widget);
}

QWidget* ImageValidationBehavior::RetrieveActiveWidget(QWidget* widget)
{
    if (auto* frame = qobject_cast<Widgets::ImageSeriesFrame*>(widget))
        return frame;
    return qobject_cast<Widgets::ImageWidget*>(widget);
}

QWidget* ImageValidationBehavior::CheckInputCompatibility(QWidget* widget)
{
    if (auto* frame = qobject_cast<Widgets::ImageSeriesFrame*>(widget))
        if (auto* inner = MenuValidationDetail::InnerSeries(*frame))
            return inner;
    return qobject_cast<Widgets::ImageWidget*>(widget);
}

Widgets::ImageSeriesFrame* FindImageSeriesFrame(QWidget* widget)
{
    if (qobject_cast<Widgets::ImageSeriesWidget*>(widget))
    {
        for (QWidget* parent = widget->parentWidget(); parent; parent = parent->parentWidget())
            if (auto* frame = qobject_cast<Widgets::ImageSeriesFrame*>(parent))
                return frame;
        return nullptr;
    }
    return qobject_cast<Widgets::ImageSeriesFrame*>(widget);
}

} // namespace Qyr::Oskel::ShellLib
