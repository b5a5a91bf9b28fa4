#pragma once
// The free space of the acquisitions' drive in the status bar: whoever knows the drive broadcasts
// a DiskSpaceMessage; the indicator turns each into the label's text, or hides the label when the
// message names no drive.

#include "ShellLibExport.h"

#include <QObject>

#include <cstdint>
#include <string>

class QLabel;

namespace Qyr::Oskel::ShellLib {

struct DiskSpaceMessage {
    std::string drive;            // displayed name; empty: nothing to show
    std::uint64_t freeBytes = 0;
};

class SHELLLIB_EXPORT DiskSpaceIndicator : public QObject {
    Q_OBJECT

public:
    // Subscribes for as long as the indicator lives; must run on the GUI thread (elsewhere
    // nothing is subscribed). The label is not owned.
    explicit DiskSpaceIndicator(QLabel* label);

private:
    void Handle(const DiskSpaceMessage& message);

    QLabel* m_label;
};

} // namespace Qyr::Oskel::ShellLib
