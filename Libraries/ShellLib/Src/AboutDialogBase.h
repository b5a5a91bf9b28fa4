#pragma once
// The application's about box: a fixed-size modal dialog with the application name, version,
// build date, a copyright line filled with the build year, the additional-license link (opens
// "Credits.txt" beside the executable), the application-update page link, a contact address, an
// issue-reporting text and a hidden usage-log row. The varying texts are set by the application's
// derived dialog through the protected setters.

#include "ShellLibExport.h"

#include <QDialog>
#include <QString>

class QCheckBox;
class QPushButton;
class QWidget;

namespace Qyr::Oskel::ShellLib {

class SHELLLIB_EXPORT AboutDialogBase : public QDialog {
    Q_OBJECT
public:
    explicit AboutDialogBase(QWidget* parent = nullptr);
    ~AboutDialogBase() override;

    QString CopyrightText() const;

public slots:
    void LicenseLinkClicked();

protected:
    void SetTitle(const QString& title);
    void SetApplicationName(const QString& name);
    void SetFullVersion(const QString& version);
    void SetBuildDate(const QString& buildDate);
    void SetEmail(const QString& email);
    void SetReportIssue(const QString& text);
    QPushButton* GetAboutDataAnalyticsButton();
    QCheckBox* GetDataAnalyticsCheckbox();
    QWidget* GetDataAnalysticsWidget();

private:
    void SetupCopyright(const QString& buildDate);
    void SetupLicenseLink();
    void SetupTemVersionInfo();

    struct Form;
    Form* m_ui;
};

} // namespace Qyr::Oskel::ShellLib
