#pragma once
// The update dialog: shows whether a newer release exists, its notes, and offers to download its
// installer. The check and the download run on the dialog's worker thread (UpdateChecker,
// UpdateDownloader); every call between the two sides is a queued signal.

#include "ShellLibExport.h"
#include "UpdateChecker.h"

#include <QDialog>
#include <QThread>

#include <memory>

class QCheckBox;
class QDialogButtonBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QTextEdit;
class QVBoxLayout;

namespace Qyr::Oskel::ShellLib {

class UpdateDownloader;

class SHELLLIB_EXPORT UpdateDialog : public QDialog {
    Q_OBJECT
public:
    explicit UpdateDialog(QWidget* parent = nullptr);
    // Aborts a download in progress on the worker thread, then waits for the thread.
    ~UpdateDialog() override;

    void CheckForUpdateOnStartup(bool on);
    void OnUpdateAvailable();
    void OnNoUpdateAvailable();

    UpdateChecker* Checker() const { return m_checker.get(); }
    UpdateDownloader* Downloader() const { return m_downloader.get(); }

public slots:
    void TryCheckForUpdate();
    void OnConnectionError(QString errorMsg);

signals:
    void CheckForUpdate();
    void StartUpdate(QString version, QString installerName);

private slots:
    void OnShowNewVersion(QString value);
    void OnShowInfo(QString info);
    void OnShowError(QString title, QString message);
    void OnNewVersionSetupName(QString newSetupName);

private:
    void SetupUi();
    void ShowReleaseNotes();
    void HideReleaseNotes();

    QVBoxLayout* m_verticalLayout = nullptr;
    QLabel* m_labelUpdateAvailability = nullptr;
    QLabel* m_labelReleaseNotes = nullptr;
    QTextEdit* m_textEditUpdateDetails = nullptr;
    QHBoxLayout* m_horizontalLayout = nullptr;
    QPushButton* m_pushButtonDownloadUpdate = nullptr;
    QDialogButtonBox* m_buttonBox = nullptr;
    QPushButton* m_pushButtonRemindLater = nullptr;
    QCheckBox* m_checkBoxCheckUpdateOnStartup = nullptr;

    VersionInfo m_versionInfo;
    std::unique_ptr<UpdateChecker> m_checker;
    std::unique_ptr<UpdateDownloader> m_downloader;
    QThread m_worker;
};

} // namespace Qyr::Oskel::ShellLib
