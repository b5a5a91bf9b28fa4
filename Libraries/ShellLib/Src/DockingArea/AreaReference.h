#pragma once
// Where the docking area puts tool windows: an area type, or a side of (or into) a given area or
// splitter. Also the arguments of the manager's closing signal.
#include "ShellLibExport.h"

#include <QObject>

class QWidget;

namespace Qyr {
namespace Oskel {
namespace DockingArea {
Q_NAMESPACE_EXPORT(SHELLLIB_EXPORT)

enum AreaType {
    LastUsedArea = 0,
    NewFloatingArea = 1,
    EmptySpaceArea = 2,
    NoArea = 3,
};
Q_ENUM_NS(AreaType)

enum ReferenceType {
    ReferenceAddTo = 0,
    ReferenceLeftOf = 1,
    ReferenceRightOf = 2,
    ReferenceTopOf = 3,
    ReferenceBottomOf = 4,
};
Q_ENUM_NS(ReferenceType)

// Either an area type (reference type -1, no widget) or a place relative to an area or splitter
// (area type -1).
class SHELLLIB_EXPORT AreaReference {
public:
    AreaReference(AreaType type = NoArea);
    AreaReference(ReferenceType type, QWidget* widget);

    int areaType() const { return m_areaType; }
    int referenceType() const { return m_referenceType; }
    QWidget* widget() const { return m_widget; }
    bool operator==(const AreaReference& other) const;

private:
    int m_areaType;
    int m_referenceType;
    QWidget* m_widget;
};

// A receiver of ToolWindowClosing sets cancel to keep the tool window.
struct SHELLLIB_EXPORT ClosingEventArgs {
    bool cancel = false;
};

} // namespace DockingArea
} // namespace Oskel
} // namespace Qyr
