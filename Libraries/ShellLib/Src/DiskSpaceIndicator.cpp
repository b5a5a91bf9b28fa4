#include "DiskSpaceIndicator.h"

#include <Threading/Broadcasting.h>

#include <QLabel>

namespace Qyr::Oskel::ShellLib {

DiskSpaceIndicator::DiskSpaceIndicator(QLabel* label) : m_label(label) {
    Broadcasting::Transmitter<DiskSpaceMessage>::Listen(this, [this](const DiskSpaceMessage& message) { Handle(message); });
}

void DiskSpaceIndicator::Handle(const DiskSpaceMessage& message) {
    if (message.drive.empty()) {
        m_label->hide();
        return;
    }
    // Whole gibibytes; the fraction is dropped.
    m_label->setText(QStringLiteral("Drive ") + QString::fromStdString(message.drive) + QStringLiteral(" ") +
                     QString::number(message.freeBytes >> 30) + QStringLiteral(" GB free"));
    m_label->show();
}

} // namespace Qyr::Oskel::ShellLib
