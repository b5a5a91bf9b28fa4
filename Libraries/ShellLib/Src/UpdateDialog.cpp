/*
 * Shows the result of an update check and drives two objects on one worker thread: the checker
 * that reads the release description and the downloader that fetches the installer. The
 * constructor builds the widgets, wires both directions, hands over the running version and only
 * then starts the thread. After that, control goes out through CheckForUpdate and StartUpdate and
 * comes back as queued signals that switch the dialog between an idle state with an OK button and
 * an offer with download and postpone buttons. The installer name received from the checker is
 * kept in m_versionInfo until the user asks for the download.
 */
#include "UpdateDialog.h"

#include "ShellLoggers.h"
#include "UpdateDownloader.h"

#include <boost/log/sources/record_ostream.hpp>

#include <Files/FileSystem.h>
#include <StartupTables/StartupTables.h>
#include <Version/ApplicationVersion.h>

#include <UrlmonControl.h>

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSettings>
#include <QSpacerItem>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

namespace Qyr::Oskel::ShellLib {

namespace detail {
QFont UpdateDialogFont(bool bold = false, bool underline = false)
{
    QFont font;
    font.setPointSize(9);
    font.setBold(bold);
    font.setUnderline(underline);
    return font;
}
} // namespace detail

UpdateDialog::UpdateDialog(QWidget* parent)
    : QDialog(parent), m_checker(std::make_unique<UpdateChecker>()), m_downloader(std::make_unique<UpdateDownloader>())
{
    // CustomizeWindowHint drops the default title bar buttons and only the title is asked for, so
    // the dialog is left through its own buttons.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    setWindowModality(Qt::ApplicationModal);
    // Comes before the calls below because they use the widgets it creates.
    SetupUi();
    setWindowTitle(QStringLiteral("Lumivo update"));
    m_labelReleaseNotes->hide();
    m_textEditUpdateDetails->hide();
    OnNoUpdateAvailable();

    // These connections are made before the two objects change thread. That is fine, since a
    // queued signal goes to the thread its receiver lives in when the signal is emitted.
    connect(this, &UpdateDialog::CheckForUpdate, m_checker.get(), &UpdateChecker::OnCheckForUpdate, Qt::QueuedConnection);
    connect(this, &UpdateDialog::StartUpdate, m_downloader.get(), &UpdateDownloader::OnStartUpdate, Qt::QueuedConnection);
    connect(m_checker.get(), &UpdateChecker::ShowError, this, &UpdateDialog::OnShowError, Qt::QueuedConnection);
    connect(m_checker.get(), &UpdateChecker::NewVersionSetupName, this, &UpdateDialog::OnNewVersionSetupName, Qt::QueuedConnection);
    connect(m_checker.get(), &UpdateChecker::ShowInfo, this, &UpdateDialog::OnShowInfo, Qt::QueuedConnection);
    connect(m_checker.get(), &UpdateChecker::ShowNewVersion, this, &UpdateDialog::OnShowNewVersion, Qt::QueuedConnection);
    connect(m_checker.get(), &UpdateChecker::HasUpdateAvailable, this, &UpdateDialog::OnUpdateAvailable, Qt::QueuedConnection);
    connect(m_checker.get(), &UpdateChecker::NoUpdateAvailable, this, &UpdateDialog::OnNoUpdateAvailable, Qt::QueuedConnection);
    connect(m_downloader.get(), &UpdateDownloader::SigShowError, this, &UpdateDialog::OnShowError, Qt::QueuedConnection);
    connect(m_downloader.get(), &UpdateDownloader::SigShowInfo, this, &UpdateDialog::OnShowInfo, Qt::QueuedConnection);
    // OnStartUpdate emits SigExit first, so the dialog closes as the download begins. This class
    // sets no delete-on-close attribute, and the objects doing the work stay alive behind the
    // hidden window.
    connect(m_downloader.get(), &UpdateDownloader::SigExit, this, &QDialog::close, Qt::QueuedConnection);

    try {
        const auto& version = Version::GetApplicationVersion();
        m_versionInfo.version = QString::fromStdString(version.VersionText);
        m_versionInfo.setupName = QString::fromStdString(FileSystem::GetApplicationName());
        m_versionInfo.buildDate = QString::fromStdString(version.BuildDate);
    } catch (...) {
        // The exception may come after some fields were filled, so all are cleared. With an empty
        // current version, a description of version 2.1 compares as CompareOlder and no update is
        // offered.
        m_versionInfo = VersionInfo{};
        BOOST_LOG_SEV(ShellLibLogger(), Logger::warning) << "Could not get application information";
    }
    // A direct call is possible here only because the worker is not yet running; later it would
    // race with CheckUpdate reading the same data.
    m_checker->SetCurrentVersionInfo(m_versionInfo);
    m_checker->moveToThread(&m_worker);
    m_downloader->moveToThread(&m_worker);
    m_worker.start();
    // QThread ignores a priority set on a thread that is not running, so this follows start().
    m_worker.setPriority(QThread::LowPriority);
}

UpdateDialog::~UpdateDialog()
{
    // A download may hold the worker: stop its event loop, and abort every download it is in
    // (again, until it has ended, so that one starting meanwhile is caught too).
    m_worker.quit();
    while (!m_worker.wait(50))
        UrlmonStandIn::AbortDownloads(&m_worker);
    // The thread has ended, so no slot can be running in either object. The header declares
    // m_worker last, which would destroy the QThread before the objects living in it if they were
    // not released here.
    m_downloader.reset();
    m_checker.reset();
}

void UpdateDialog::SetupUi()
{
    setObjectName(QStringLiteral("UpdateDialog"));
    resize(570, 437);
    m_verticalLayout = new QVBoxLayout(this);
    m_verticalLayout->setObjectName(QStringLiteral("verticalLayout"));

    m_labelUpdateAvailability = new QLabel(this);
    m_labelUpdateAvailability->setObjectName(QStringLiteral("labelUpdateAvailability"));
    m_labelUpdateAvailability->setMaximumHeight(100);
    m_labelUpdateAvailability->setFont(detail::UpdateDialogFont());
    m_labelUpdateAvailability->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_labelUpdateAvailability->setWordWrap(true);
    // Texts from the server are shown as they are, never as markup.
    m_labelUpdateAvailability->setTextFormat(Qt::PlainText);
    m_verticalLayout->addWidget(m_labelUpdateAvailability);

    m_labelReleaseNotes = new QLabel(this);
    m_labelReleaseNotes->setObjectName(QStringLiteral("labelReleaseNotes"));
    m_labelReleaseNotes->setMaximumHeight(100);
    m_labelReleaseNotes->setFont(detail::UpdateDialogFont(true, true));
    m_labelReleaseNotes->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    m_labelReleaseNotes->setWordWrap(true);
    m_labelReleaseNotes->setText(tr("Release notes:"));
    m_verticalLayout->addWidget(m_labelReleaseNotes);

    m_textEditUpdateDetails = new QTextEdit(this);
    m_textEditUpdateDetails->setObjectName(QStringLiteral("textEditUpdateDetails"));
    m_textEditUpdateDetails->setFont(detail::UpdateDialogFont());
    m_textEditUpdateDetails->setReadOnly(true);
    m_textEditUpdateDetails->setAcceptRichText(false);
    m_verticalLayout->addWidget(m_textEditUpdateDetails);

    m_horizontalLayout = new QHBoxLayout();
    m_horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    int left = 0, top = 0, right = 0, bottom = 0;
    m_horizontalLayout->getContentsMargins(&left, &top, &right, &bottom);
    // Only the top margin changes; the others are written back as read.
    m_horizontalLayout->setContentsMargins(left, 0, right, bottom);
    // The expanding spacer takes the spare width and pushes the buttons to the right. The layout
    // owns it.
    m_horizontalLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));

    m_pushButtonDownloadUpdate = new QPushButton(this);
    m_pushButtonDownloadUpdate->setObjectName(QStringLiteral("pushButtonDownloadUpdate"));
    m_pushButtonDownloadUpdate->setMinimumHeight(30);
    m_pushButtonDownloadUpdate->setMaximumHeight(30);
    m_pushButtonDownloadUpdate->setText(tr("Download update"));
    m_pushButtonDownloadUpdate->hide();
    m_horizontalLayout->addWidget(m_pushButtonDownloadUpdate);

    m_buttonBox = new QDialogButtonBox(this);
    m_buttonBox->setObjectName(QStringLiteral("buttonBox"));
    m_buttonBox->setOrientation(Qt::Horizontal);
    m_buttonBox->setStandardButtons(QDialogButtonBox::Ok);
    m_buttonBox->setCenterButtons(false);
    m_buttonBox->setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    m_horizontalLayout->addWidget(m_buttonBox);

    m_pushButtonRemindLater = new QPushButton(this);
    m_pushButtonRemindLater->setObjectName(QStringLiteral("pushButtonRemindLater"));
    m_pushButtonRemindLater->setMinimumHeight(30);
    m_pushButtonRemindLater->setMaximumHeight(30);
    m_pushButtonRemindLater->setText(tr("Not now"));
    m_pushButtonRemindLater->hide();
    m_horizontalLayout->addWidget(m_pushButtonRemindLater);
    m_verticalLayout->addLayout(m_horizontalLayout);

    m_checkBoxCheckUpdateOnStartup = new QCheckBox(this);
    m_checkBoxCheckUpdateOnStartup->setObjectName(QStringLiteral("checkBoxChekUpdateOnStartup"));
    m_checkBoxCheckUpdateOnStartup->setChecked(true);
    m_checkBoxCheckUpdateOnStartup->setText(tr("Check for update on startup"));
    m_verticalLayout->addWidget(m_checkBoxCheckUpdateOnStartup);

    connect(m_buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_pushButtonRemindLater, &QPushButton::clicked, this, &QDialog::close);
    // The fields are read at the click, not at connection time, so the setup name is the one last
    // stored by OnNewVersionSetupName.
    connect(m_pushButtonDownloadUpdate, &QPushButton::clicked, this,
            [this] { emit StartUpdate(m_versionInfo.version, m_versionInfo.setupName); });
    // The signal toggled also fires when code changes the box, so CheckForUpdateOnStartup can
    // write the setting too. The setChecked(true) above comes before this connection and writes
    // nothing.
    connect(m_checkBoxCheckUpdateOnStartup, &QCheckBox::toggled, this,
            [](bool checked) { QSettings().setValue(Qyr::Oskel::SettingsKeys::UpdaterUpdateOnStartup, checked); });
}

// The box is set after the check is requested, yet OnUpdateAvailable sees the new state: its
// signal is queued and cannot be delivered before this method returns to the event loop.
void UpdateDialog::CheckForUpdateOnStartup(bool on)
{
    if (on)
        TryCheckForUpdate();
    m_checkBoxCheckUpdateOnStartup->setChecked(on);
}

// Resets the dialog to its idle state and posts the check; it does not show the window. The label
// text is set after OnNoUpdateAvailable, which writes a text of its own.
void UpdateDialog::TryCheckForUpdate()
{
    HideReleaseNotes();
    OnNoUpdateAvailable();
    m_labelUpdateAvailability->setText(tr("Retrieving update information from the Qyr Microscopy update server..."));
    emit CheckForUpdate();
}

void UpdateDialog::OnNoUpdateAvailable()
{
    m_pushButtonRemindLater->hide();
    m_pushButtonDownloadUpdate->hide();
    m_buttonBox->show();
    m_labelUpdateAvailability->setText(tr("The latest version of Lumivo is installed"));
    // Sets minimum and maximum alike, which also undoes the resizable range left by an earlier
    // offer.
    setFixedHeight(200);
}

void UpdateDialog::OnUpdateAvailable()
{
    m_pushButtonRemindLater->show();
    m_pushButtonDownloadUpdate->show();
    m_buttonBox->hide();
    setFixedHeight(500);
    // Raises only the maximum, so the height can be dragged between 500 and 1092. The release
    // notes that follow widen the range to 500 to 10000.
    setMaximumHeight(1092);
    // Lets a check made while the dialog is hidden bring it up only when there is something to
    // offer. With the box cleared, visibility stays as it is.
    if (m_checkBoxCheckUpdateOnStartup->isChecked())
        show();
}

void UpdateDialog::OnShowNewVersion(QString value)
{
    m_labelUpdateAvailability->setText(tr("Lumivo version %1 is available.\nDo you want to update ?").arg(value));
}

// Receives texts from both the checker and the downloader. The checker replaces empty notes by
// "-", so a found update always opens the notes area.
void UpdateDialog::OnShowInfo(QString info)
{
    if (info.isEmpty()) {
        HideReleaseNotes();
        return;
    }
    ShowReleaseNotes();
    m_textEditUpdateDetails->setPlainText(info);
    // Done after setPlainText, which replaces the document and its block formats. The merge
    // changes just the line height, to 200 percent, in every paragraph.
    QTextCursor cursor(m_textEditUpdateDetails->document());
    cursor.select(QTextCursor::Document);
    QTextBlockFormat format;
    format.setLineHeight(200, QTextBlockFormat::ProportionalHeight);
    cursor.mergeBlockFormat(format);
}

// The title is not displayed. Hiding the offer buttons leaves OK as the way out, and the height is
// not changed.
void UpdateDialog::OnShowError(QString, QString message)
{
    m_labelReleaseNotes->hide();
    m_textEditUpdateDetails->hide();
    m_pushButtonRemindLater->hide();
    m_pushButtonDownloadUpdate->hide();
    m_buttonBox->show();
    m_labelUpdateAvailability->setText(message);
}

void UpdateDialog::OnConnectionError(QString errorMsg)
{
    // Called first because it overwrites the label.
    OnNoUpdateAvailable();
    m_labelUpdateAvailability->setText(errorMsg);
}

void UpdateDialog::OnNewVersionSetupName(QString newSetupName)
{
    // Queued signals between the same two threads keep their order, so this runs before
    // OnUpdateAvailable shows the download button.
    m_versionInfo.setupName = newSetupName;
}

void UpdateDialog::ShowReleaseNotes()
{
    m_labelReleaseNotes->show();
    m_textEditUpdateDetails->show();
    setFixedHeight(500);
    setMaximumHeight(10000);
}

void UpdateDialog::HideReleaseNotes()
{
    m_labelReleaseNotes->hide();
    m_textEditUpdateDetails->hide();
    setFixedHeight(200);
}

} // namespace Qyr::Oskel::ShellLib
