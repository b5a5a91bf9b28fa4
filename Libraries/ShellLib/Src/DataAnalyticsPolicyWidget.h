#pragma once
// The modal usage-log consent dialog: the user scrolls the terms to their end, then agrees (the
// consent is stored and broadcast as UiMessages::LoggingOptions) or leaves (the refusal is stored
// and the application quits). The host decides when to show it.

#include "ShellLibExport.h"

#include <QDialog>

class QDialogButtonBox;
class QFrame;
class QGroupBox;
class QHBoxLayout;
class QRadioButton;
class QTextBrowser;
class QTextEdit;
class QVBoxLayout;

namespace Qyr::Oskel::ShellLib {

namespace Ui {
// The form "EULADialog".
struct EULADialog {
    QVBoxLayout* vboxLayout = nullptr;
    QGroupBox* buttonGroup = nullptr;
    QVBoxLayout* vboxLayout1 = nullptr;
    QTextBrowser* m_textBrowser = nullptr;
    QFrame* m_line = nullptr;
    QTextEdit* m_usageLogTextEdit = nullptr;
    QHBoxLayout* hboxLayout = nullptr;
    QRadioButton* m_acceptButton = nullptr;
    QRadioButton* m_declineButton = nullptr;
    QDialogButtonBox* m_buttonBox = nullptr;

    void setupUi(QDialog* dialog);
    void retranslateUi(QDialog* dialog);
};
} // namespace Ui

class SHELLLIB_EXPORT DataAnalyticsPolicyWidget : public QDialog {
    Q_OBJECT

public:
    explicit DataAnalyticsPolicyWidget(QWidget* parent = nullptr);
    ~DataAnalyticsPolicyWidget() override;

private slots:
    void EnableRadioButtons(int value);
    void EnableOKButton(bool checked);
    void OnPushButtonExitClicked();
    void OnPushButtonOKClicked();

private:
    Ui::EULADialog* m_ui;
};

} // namespace Qyr::Oskel::ShellLib
