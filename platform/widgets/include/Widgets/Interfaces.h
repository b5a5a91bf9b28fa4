#pragma once
// Interfaces of the display library that the data model passes around without calling them yet:
// the beam-state provider and the area model an image display draws, the drawing target of a
// display and the canvas overlays draw on. Their operations come with the code that uses them.

#include "Widgets/WidgetsExport.h"

namespace Qyr::Oskel::Widgets {

// Tells an image display's beam-state overlay where the beam is (the caller keeps it alive).
class WIDGETS_EXPORT IBeamStateProvider
{
public:
    virtual ~IBeamStateProvider();
};

// The reduced area an image display outlines (the caller keeps it alive).
class WIDGETS_EXPORT AreaModel
{
public:
    virtual ~AreaModel();
};

// What overlays draw on.
class WIDGETS_EXPORT IOverlayCanvas
{
public:
    virtual ~IOverlayCanvas();
};

} // namespace Qyr::Oskel::Widgets

namespace Qyr::Oskel::Display {

// What a display chain renders into.
class WIDGETS_EXPORT ITarget
{
public:
    virtual ~ITarget();
};

} // namespace Qyr::Oskel::Display
