#pragma once
// A developer's tool window: tells, for whatever widget the mouse is over anywhere in the
// application, its class, object name, parent, position, size and two style-sheet selectors that
// find it, and draws a red frame over that widget whenever it repaints. Releasing G anywhere
// freezes and unfreezes the following. It watches every event through one application-wide
// filter, which goes with the dialog.

#include "ShellLibExport.h"

#include <QDialog>
#include <QPointer>

class QDialogButtonBox;
class QLabel;
class QLineEdit;

namespace Qyr::Oskel::ShellLib {

class SHELLLIB_EXPORT QtInspectorDialog : public QDialog {
    Q_OBJECT

public:
    explicit QtInspectorDialog(QWidget* parent);
    ~QtInspectorDialog() override;

    // The widget under inspection, null when none is or it is gone.
    QWidget* GetInspectedWidget() const;
    bool IsFrozen() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SetupUi();
    void ShowInformation(QWidget* widget);

    struct Ui {
        QLabel* localMouseLabel = nullptr;
        QLabel* globalMouseLabel = nullptr;
        QLabel* classNameLabel = nullptr;
        QLabel* objectNameLabel = nullptr;
        QLabel* parentClassNameLabel = nullptr;
        QLabel* parentObjectNameLabel = nullptr;
        QLabel* widgetPositionLabel = nullptr;
        QLabel* widgetSizeLabel = nullptr;
        QLineEdit* shortPath = nullptr;
        QLineEdit* longPath = nullptr;
        QDialogButtonBox* buttonBox = nullptr;
    };
    Ui m_ui;
    QPointer<QWidget> m_inspected;
    bool m_painting = false;
    bool m_frozen = false;
};

} // namespace Qyr::Oskel::ShellLib
