/*
 * Shows fatal errors and warnings to the user and hands the choice about a bug report back through
 * the promise in the notification. An error raised on the Qt application's thread gets a message
 * box, while one from another thread is posted to that thread and opens a dialog there. The answer
 * may carry a callback for the moment the dump is written, which ends the process or reports back
 * to the open dialog. One mutex, one condition variable and a flag per kind of window make later
 * errors wait for earlier ones. Without an application, text goes to standard error instead.
 */
#include "Diagnostics/ErrorDialog.h"

#include "Diagnostics/Exception.h"
#include "Diagnostics/HandlerState.h"
#include "Diagnostics/MiniDumpGenerator.h"
#include "Diagnostics/Notification.h"
#include "Files/FileSystem.h"
#include "Network/NetworkUtils.h"
#include "Strings/StringConversion.h"

#include <winuser.h>

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QCursor>
#include <QDesktopServices>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSpacerItem>
#include <QStyle>
#include <QTextEdit>
#include <QThread>
#include <QUrl>
#include <QVBoxLayout>

#include <boost/exception/diagnostic_information.hpp>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <thread>

namespace Qyr::Oskel::Exception {

namespace {

// 1000 is QEvent::User, the first value Qt leaves to applications. Post sends it and
// ErrorDialogUiPoster::event tests for it, so both have to use this constant.
constexpr QEvent::Type kPostEvent = static_cast<QEvent::Type>(1000);

// std::_Exit skips destructors and atexit handlers, so the process ends even while other threads
// hold locks or, like the reporting thread after a dump, sleep for good.
[[noreturn]] void TerminateProcessNow()
{
    std::cerr << "Terminating Lumivo." << std::endl;
    std::_Exit(Internal::kFatalExitCode);
}

bool HasApplication()
{
    return QCoreApplication::instance() != nullptr;
}

// False has two meanings: the caller is on another thread, or no application exists. Code that
// must tell them apart asks HasApplication as well.
bool OnUiThread()
{
    auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// With a null receiver and type 0, Qt discards the events posted to objects of the calling thread,
// whatever their type. Callers do this right before showing a window or running a function
// directly, so a nested event loop does not first deliver older events.
void DropPendingEvents()
{
    if (HasApplication())
        QCoreApplication::removePostedEvents(nullptr, 0);
}

// Without a Qt application the text goes to standard error and the default answer is given.
bool AnswerWithoutUi(const std::shared_ptr<Notification>& notification, const std::string& text)
{
    // False means nothing was printed or answered and the caller must go on to show a window; true
    // means the request is finished.
    if (HasApplication())
        return false;
    std::cerr << text << std::endl;
    try {
        // Asks for a report without all levels and with an empty callback. set_value throws
        // future_error if the promise already has a value, in which case the first answer stands.
        notification->promise.set_value(MinidumpActions{true, false, {}});
    } catch (const std::future_error&) {
    }
    return true;
}

// Takes the target thread from the application instance, so an application must exist. It returns
// at once; the function runs later, when that thread's event loop delivers the event.
void Post(std::function<void()>&& function)
{
    auto* poster = new ErrorDialogUiPoster;
    // The function is stored and the poster moved before the event is posted, because after
    // postEvent the other thread may run it at any moment. moveToThread has to be called from the
    // thread the object belongs to, here the one that just created it.
    poster->m_function = std::move(function);
    poster->moveToThread(QCoreApplication::instance()->thread());
    // Qt takes ownership of the event. The high priority places it ahead of normal-priority events
    // already waiting.
    QCoreApplication::postEvent(poster, new QEvent(kPostEvent), Qt::HighEventPriority);
}

// The verbose form adds to what() the exception type and, for exceptions carrying Boost data, the
// throw location and attached values.
std::string DiagnosticText(const std::exception& exception)
{
    return boost::diagnostic_information(exception, true);
}

// The native message box, shown with Qt on the thread of the Qt application.
int PresentWithQt(HWND, const std::wstring& text, const std::wstring& caption, UINT type)
{
    // Widgets need a QApplication, not just a QCoreApplication, and must live on its thread. 0 is
    // also what the Win32 MessageBox returns on failure, so it cannot be mistaken for a button.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()) || !OnUiThread())
        return 0;
    QMessageBox box;
    box.setObjectName("nativeMessageBox");
    box.setWindowTitle(QString::fromStdWString(caption));
    box.setText(QString::fromStdWString(text));
    // The Win32 style packs several choices into one number: bits 4 to 7 select the icon, the
    // lowest four the buttons. For the 0x52014 used by ShowUiThreadError, masking with 0xF0 gives
    // 0x10 (MB_ICONERROR) and masking with 0xF gives 4 (MB_YESNO).
    switch (type & 0xF0) {
    case MB_ICONERROR: box.setIcon(QMessageBox::Critical); break;
    case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
    case MB_ICONWARNING: box.setIcon(QMessageBox::Warning); break;
    case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
    default: break;
    }
    if (type & MB_TOPMOST)
        box.setWindowFlags(box.windowFlags() | Qt::WindowStaysOnTopHint);
    switch (type & 0xF) {
    case MB_YESNO: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
    case MB_OKCANCEL: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
    case MB_YESNOCANCEL: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel); break;
    // Button sets without a case above, such as MB_RETRYCANCEL, are reduced to a single OK button
    // and so yield IDOK.
    default: box.setStandardButtons(QMessageBox::Ok); break;
    }
    switch (box.exec()) {
    case QMessageBox::Yes: return IDYES;
    case QMessageBox::No: return IDNO;
    case QMessageBox::Cancel: return IDCANCEL;
    default: return IDOK;
    }
}

// The comma expression registers the presenter while globals are initialised; the bool only gives
// that call a place to run. No application is needed this early, since PresentWithQt looks for one
// each time it is called.
[[maybe_unused]] const bool g_presenterInstalled = (Win32Ui::SetMessageBoxPresenter(&PresentWithQt), true);

} // namespace

namespace Internal {

// The dialog's widgets, laid out as the form describes them.
struct ErrorDialogForm {
    // The pointers own nothing: widgets and layouts belong to the dialog through Qt's parent links
    // and die with it. They are unset until setupUi has run.
    QVBoxLayout* verticalLayout;
    QGridLayout* gridLayout;
    QLabel* iconPlaceholder;
    QLabel* errorMessage;
    QFrame* line_2;
    QWidget* dumpGenerationWidget;
    QVBoxLayout* verticalLayout_2;
    QGroupBox* minidumpGenerationgroupBox;
    QHBoxLayout* horizontalLayout_2;
    QVBoxLayout* verticalLayout_4;
    QRadioButton* radioButtonDefaultVerbosity;
    QRadioButton* radioButtonAllLevels;
    QLabel* labelFullDumpsWarning;
    QHBoxLayout* horizontalLayout_3;
    QPushButton* pushButtonCreateMiniDump;
    QFrame* line;
    QHBoxLayout* horizontalLayout;
    QPushButton* pushButtonOpenDumpsDir;
    QPushButton* details;
    QPushButton* exitLumivo;
    QLabel* notifyMinidump;
    QTextEdit* detailedText;

    // Must run once, before anything else touches the form. Layouts created without a parent get
    // one when addLayout puts them into an outer layout.
    void setupUi(QDialog* dialog)
    {
        dialog->setObjectName("ErrorDialog");
        dialog->resize(918, 534);
        dialog->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
        dialog->setMinimumSize(550, 100);
        dialog->setMaximumSize(5000, 5000);
        dialog->setSizeGripEnabled(true);

        // Passing the dialog as parent installs this as its top-level layout, so the rows added
        // below appear from top to bottom in the order of the calls.
        verticalLayout = new QVBoxLayout(dialog);
        verticalLayout->setObjectName("verticalLayout");
        verticalLayout->setSpacing(6);

        gridLayout = new QGridLayout;
        gridLayout->setObjectName("gridLayout");
        iconPlaceholder = new QLabel(dialog);
        iconPlaceholder->setObjectName("iconPlaceholder");
        iconPlaceholder->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        iconPlaceholder->setMinimumSize(64, 64);
        gridLayout->addWidget(iconPlaceholder, 0, 0);
        errorMessage = new QLabel(dialog);
        errorMessage->setObjectName("errorMessage");
        errorMessage->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        errorMessage->setMinimumHeight(50);
        errorMessage->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        errorMessage->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        gridLayout->addWidget(errorMessage, 0, 1);
        verticalLayout->addLayout(gridLayout);

        line_2 = new QFrame(dialog);
        line_2->setObjectName("line_2");
        line_2->setFrameShape(QFrame::HLine);
        line_2->setFrameShadow(QFrame::Sunken);
        verticalLayout->addWidget(line_2);
        verticalLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));

        dumpGenerationWidget = new QWidget(dialog);
        dumpGenerationWidget->setObjectName("dumpGenerationWidget");
        dumpGenerationWidget->setMinimumHeight(60);
        verticalLayout_2 = new QVBoxLayout(dumpGenerationWidget);
        verticalLayout_2->setObjectName("verticalLayout_2");
        verticalLayout_2->setContentsMargins(0, 0, 0, 0);
        minidumpGenerationgroupBox = new QGroupBox(dumpGenerationWidget);
        minidumpGenerationgroupBox->setObjectName("minidumpGenerationgroupBox");
        minidumpGenerationgroupBox->setMinimumHeight(100);
        horizontalLayout_2 = new QHBoxLayout(minidumpGenerationgroupBox);
        horizontalLayout_2->setObjectName("horizontalLayout_2");
        verticalLayout_4 = new QVBoxLayout;
        verticalLayout_4->setObjectName("verticalLayout_4");
        radioButtonDefaultVerbosity = new QRadioButton(minidumpGenerationgroupBox);
        radioButtonDefaultVerbosity->setObjectName("radioButtonDefaultVerbosity");
        // Radio buttons with the same parent exclude each other, so checking one clears the other.
        // The basic choice is set before any signal is connected, which is why the constructor
        // hides the warning label itself.
        radioButtonDefaultVerbosity->setChecked(true);
        verticalLayout_4->addWidget(radioButtonDefaultVerbosity);
        radioButtonAllLevels = new QRadioButton(minidumpGenerationgroupBox);
        radioButtonAllLevels->setObjectName("radioButtonAllLevels");
        verticalLayout_4->addWidget(radioButtonAllLevels);
        horizontalLayout_2->addLayout(verticalLayout_4);
        horizontalLayout_2->addItem(new QSpacerItem(40, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));
        labelFullDumpsWarning = new QLabel(minidumpGenerationgroupBox);
        labelFullDumpsWarning->setObjectName("labelFullDumpsWarning");
        labelFullDumpsWarning->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        labelFullDumpsWarning->setWordWrap(true);
        horizontalLayout_2->addWidget(labelFullDumpsWarning);
        horizontalLayout_2->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
        verticalLayout_2->addWidget(minidumpGenerationgroupBox);
        horizontalLayout_3 = new QHBoxLayout;
        horizontalLayout_3->setObjectName("horizontalLayout_3");
        {
            // setContentsMargins sets four values at once, so the current ones are read first and
            // passed back with only the top replaced by 0.
            int left, top, right, bottom;
            horizontalLayout_3->getContentsMargins(&left, &top, &right, &bottom);
            horizontalLayout_3->setContentsMargins(left, 0, right, bottom);
        }
        horizontalLayout_3->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
        pushButtonCreateMiniDump = new QPushButton(dumpGenerationWidget);
        pushButtonCreateMiniDump->setObjectName("pushButtonCreateMiniDump");
        horizontalLayout_3->addWidget(pushButtonCreateMiniDump);
        verticalLayout_2->addLayout(horizontalLayout_3);
        verticalLayout->addWidget(dumpGenerationWidget);

        line = new QFrame(dialog);
        line->setObjectName("line");
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        verticalLayout->addWidget(line);
        verticalLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));

        horizontalLayout = new QHBoxLayout;
        horizontalLayout->setObjectName("horizontalLayout");
        horizontalLayout->setSizeConstraint(QLayout::SetFixedSize);
        pushButtonOpenDumpsDir = new QPushButton(dialog);
        pushButtonOpenDumpsDir->setObjectName("pushButtonOpenDumpsDir");
        horizontalLayout->addWidget(pushButtonOpenDumpsDir);
        details = new QPushButton(dialog);
        details->setObjectName("details");
        // The button keeps its own pressed state, which the constructor's click handler reads to
        // show or hide the detailed text.
        details->setCheckable(true);
        details->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        details->setMinimumSize(50, 28);
        horizontalLayout->addWidget(details);
        exitLumivo = new QPushButton(dialog);
        exitLumivo->setObjectName("exitLumivo");
        exitLumivo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        exitLumivo->setMinimumSize(50, 28);
        horizontalLayout->addWidget(exitLumivo);
        verticalLayout->addLayout(horizontalLayout);

        notifyMinidump = new QLabel(dialog);
        notifyMinidump->setObjectName("notifyMinidump");
        notifyMinidump->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        notifyMinidump->setAlignment(Qt::AlignCenter);
        notifyMinidump->setWordWrap(true);
        verticalLayout->addWidget(notifyMinidump);

        detailedText = new QTextEdit(dialog);
        detailedText->setObjectName("detailedText");
        detailedText->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        detailedText->setReadOnly(true);
        detailedText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard |
                                              Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
        verticalLayout->addWidget(detailedText);

        // Comes last because it writes to widgets created throughout this method.
        retranslateUi(dialog);
    }

    // Sets the general texts only. The constructor afterwards replaces the window title and the
    // error message, so calling this again would lose the dump folder shown there.
    void retranslateUi(QDialog* dialog)
    {
        const auto tr = [](const char* text) { return QCoreApplication::translate("ErrorDialog", text); };
        dialog->setWindowTitle(QString());
        errorMessage->setText(tr("Lumivo has experienced a serious problem and must close immediately."));
        minidumpGenerationgroupBox->setTitle(tr("Generate bug report:"));
        radioButtonDefaultVerbosity->setText(tr("Basic report"));
        radioButtonAllLevels->setText(tr("All levels"));
        labelFullDumpsWarning->setText(
            tr("This choice will provide three tiers of verbosity for generating dumps: Basic, standard and "
               "detailed.\nThe process might require several minutes to complete."));
        pushButtonCreateMiniDump->setText(tr("Generate report"));
        pushButtonOpenDumpsDir->setText(tr("Open directory"));
        details->setText(tr("Details..."));
        exitLumivo->setText(tr("Exit Lumivo"));
        notifyMinidump->setText(tr("Generating bug report, please wait, this may take several minutes ..."));
    }
};

} // namespace Internal

// Guards the wait for both flags below. The condition variable is shared too, and each waiter
// tests its own flag.
std::mutex ErrorDialog::g_errorDialogMutex;
std::condition_variable ErrorDialog::g_condition;
// True while ShowUiThreadError has its message box open; the next such call waits until it is
// false.
std::atomic<bool> ErrorDialog::g_errorDialogOnUiThread{false};
// True from the moment ShowNonUiThreadError accepts an error until its dialog has closed, which
// can be long after that function returned on the calling thread.
std::atomic<bool> ErrorDialog::g_errorDialogOnNonUiThread{false};
// A QPointer turns null when the dialog is destroyed, so it never refers to a deleted one.
QPointer<ErrorDialog> ErrorDialog::m_currentErrorMsg;

ErrorDialog::ErrorDialog(std::shared_ptr<Notification> notification, const std::string& details,
                         bool terminateOnExit, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_ui(std::make_unique<Internal::ErrorDialogForm>())
{
    // Exactly 1 counts as being on the network; any other result selects the reduced layout and
    // rules out the all-levels choice.
    m_onCompanyNetwork = Common::NetworkUtils::IsOnCompanyNetwork() == 1;
    m_ui->setupUi(this);

    const int iconSize = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    m_ui->iconPlaceholder->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical, nullptr, this).pixmap(iconSize, iconSize));

    setWindowTitle("Lumivo");
    setSizeGripEnabled(true);
    // The dialog is created with new and no parent, so closing has to free it. The deletion also
    // emits destroyed, which ends the process when terminateOnExit is set.
    setAttribute(Qt::WA_DeleteOnClose);
    QApplication::setActiveWindow(this);
    setWindowModality(Qt::ApplicationModal);
    // Adds to the flags given to QDialog rather than replacing them. It is done before the dialog
    // is shown, since changing window flags hides a visible window.
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);

    const QString folder = QString::fromStdWString(MiniDumpGenerator::GetDumpDirectory());
    m_ui->errorMessage->setText(tr("Lumivo has experienced a serious problem and must close immediately.\r\n") +
                                "A bug report can be generated and will be written in: \n" + folder + "\r\n");

    m_ui->detailedText->hide();
    m_ui->notifyMinidump->hide();
    m_ui->labelFullDumpsWarning->hide();

    // Off the network there is no choice of levels. The report button moves to index 1 of the
    // bottom row, between "Open directory" (0) and "Details...", which also makes it a child of
    // the dialog instead of the hidden group's container.
    if (!m_onCompanyNetwork) {
        m_ui->minidumpGenerationgroupBox->hide();
        m_ui->line_2->hide();
        m_ui->line->hide();
        m_ui->horizontalLayout->insertWidget(1, m_ui->pushButtonCreateMiniDump);
    }
    if (!details.empty())
        m_ui->detailedText->setPlainText(QString::fromStdString(details));
    else
        m_ui->details->hide();
    // Sizes the window only after the unused parts are hidden, so they take no room.
    adjustSize();
    m_ui->pushButtonCreateMiniDump->setToolTip(tr("Write a mini bug report in ") + folder);

    // Both radio buttons drive the same label and agree: choosing all levels sends checked = false
    // here and checked = true to the handler below, and each makes the warning visible.
    connect(m_ui->radioButtonDefaultVerbosity, &QRadioButton::toggled, this,
            [this](bool checked) { m_ui->labelFullDumpsWarning->setVisible(!checked); });
    connect(m_ui->radioButtonAllLevels, &QRadioButton::toggled, this,
            [this](bool checked) { m_ui->labelFullDumpsWarning->setVisible(checked); });
    // The captured shared pointer keeps the notification and its promise alive for as long as the
    // dialog exists.
    connect(m_ui->pushButtonCreateMiniDump, &QPushButton::clicked, this,
            [this, notification] { GenerateReport(notification); });
    if (terminateOnExit) {
        connect(m_ui->exitLumivo, &QPushButton::clicked, [] { TerminateProcessNow(); });
        // Covers ways of closing other than the exit button. destroyed is emitted when the members
        // of ErrorDialog are already gone, so the handler must not use the dialog.
        connect(this, &QObject::destroyed, [] { TerminateProcessNow(); });
    } else {
        connect(m_ui->exitLumivo, &QPushButton::clicked, this, &QDialog::close);
    }
    // clicked arrives after the checkable button has changed state, so isChecked already holds the
    // new value.
    connect(m_ui->details, &QPushButton::clicked, this, [this] {
        m_ui->detailedText->setVisible(m_ui->details->isChecked());
        adjustSize();
    });
    m_ui->pushButtonOpenDumpsDir->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(m_ui->pushButtonOpenDumpsDir, &QPushButton::clicked, this, [folder] {
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    });
    // Stays disabled until OnMinidumpCreated reports a finished dump.
    m_ui->pushButtonOpenDumpsDir->setEnabled(false);
}

// Defined here because destroying m_ui needs the complete ErrorDialogForm, which this source
// defines.
ErrorDialog::~ErrorDialog() = default;

// Runs on the UI thread after a click. It locks the controls, chooses the default dump kind and
// fulfils the promise; the dump itself is written on the reporting thread while the dialog stays
// responsive.
void ErrorDialog::GenerateReport(const std::shared_ptr<Notification>& notification)
{
    // Both calls are needed: disabling the container disables its children, but off the network
    // the report button no longer belongs to it.
    m_ui->dumpGenerationWidget->setEnabled(false);
    m_ui->pushButtonCreateMiniDump->setEnabled(false);
    m_ui->exitLumivo->setEnabled(false);
    m_ui->notifyMinidump->show();
    adjustSize();

    // Set before the promise is fulfilled, because the reporting thread may go on as soon as it
    // has the answer.
    if (m_onCompanyNetwork)
        MiniDumpGenerator::SetBasicMinidumpAsDefault();
    else
        MiniDumpGenerator::SetStandardMinidumpAsDefault();

    // The dialog may be closed and deleted while the dump is being written. The weak pointer is
    // tested inside the posted function, on the thread that also deletes the dialog, so it cannot
    // vanish between the test and the call.
    QPointer<ErrorDialog> self(this);
    MinidumpActions answer;
    answer.generate = true;
    answer.allLevels = m_ui->radioButtonAllLevels->isChecked() && m_onCompanyNetwork;
    answer.onMinidumpCreated = [self] {
        // Runs on the reporting thread: tell the dialog, then stop this thread for good; the
        // process ends through the dialog's exit button.
        Post([self] {
            if (self)
                self->OnMinidumpCreated();
        });
        for (;;)
            std::this_thread::sleep_for(std::chrono::hours(1));
    };
    try {
        notification->promise.set_value(std::move(answer));
    } catch (const std::future_error&) {
        // answered before (a second click cannot happen: the button is disabled)
    }
}

// Reached through Post, hence on the UI thread. The report button stays disabled, so one dialog
// produces at most one report.
void ErrorDialog::OnMinidumpCreated()
{
    m_ui->exitLumivo->setEnabled(true);
    m_ui->notifyMinidump->setText(tr("Bug report successfully created"));
    m_ui->pushButtonOpenDumpsDir->setEnabled(true);
    adjustSize();
}

bool ErrorDialog::event(QEvent* event)
{
    // The base class sees every event first; only a right-button press over the detailed text gets
    // extra treatment, and its result is then replaced by true.
    const bool result = QDialog::event(event);
    if (event->type() != QEvent::MouseButtonPress)
        return result;
    auto* mouse = static_cast<QMouseEvent*>(event);
    // pos() and the child's geometry() are both relative to the dialog, so they can be compared
    // directly.
    if (mouse->button() != Qt::RightButton || !m_ui->detailedText->geometry().contains(mouse->pos()))
        return result;
    QMenu menu(this);
    QAction* copy = menu.addAction("Copy to clipboard");
    // exec blocks until the menu closes and returns null when it is dismissed, which differs from
    // copy, so nothing is copied then.
    if (menu.exec(QCursor::pos()) == copy) {
        // QTextEdit::copy takes only the selection, so the whole text is selected first and
        // remains selected.
        m_ui->detailedText->selectAll();
        m_ui->detailedText->copy();
    }
    return true;
}

void ErrorDialog::closeEvent(QCloseEvent* event)
{
    event->accept();
    // Deferred deletion lets the handlers still on the stack finish before the dialog goes away.
    deleteLater();
}

// On the UI thread the function has finished when this returns; from another thread it is merely
// queued.
void ErrorDialog::PostOnUiThread(std::function<void()>&& function)
{
    if (OnUiThread()) {
        DropPendingEvents();
        function();
        return;
    }
    if (!HasApplication())
        return;   // nothing can run it: the system only posts while an application exists
    Post(std::move(function));
}

// On the UI thread this returns after the user has answered. From another thread it returns once
// the dialog is queued, possibly after waiting for an earlier one, and the answer arrives through
// the promise.
void ErrorDialog::ShowErrorDialog(std::shared_ptr<Notification> notification, const std::string& message,
                                  bool terminateOnExit)
{
    if (AnswerWithoutUi(notification, message))
        return;
    if (OnUiThread())
        ShowUiThreadError(std::move(notification), message, terminateOnExit);
    else
        ShowNonUiThreadError(std::move(notification), message, terminateOnExit);
}

// Always ends the process when the error window is dismissed. The message box gets just what(),
// while the dialog gets the full diagnostic text, as it has a details area to hold it.
void ErrorDialog::ShowErrorDialog(std::shared_ptr<Notification> notification, const std::exception& exception)
{
    const std::string text = DiagnosticText(exception);
    if (AnswerWithoutUi(notification, text))
        return;
    if (OnUiThread())
        ShowUiThreadError(std::move(notification), exception.what(), true);
    else
        ShowNonUiThreadError(std::move(notification), text, true);
}

// Chooses the dialog whatever the calling thread; the string overload then runs it directly or
// posts it.
void ErrorDialog::ShowNonUiThreadError(std::shared_ptr<Notification> notification, const std::exception& exception,
                                       bool terminateOnExit)
{
    const std::string text = DiagnosticText(exception);
    if (AnswerWithoutUi(notification, text))
        return;
    ShowNonUiThreadError(std::move(notification), text, terminateOnExit);
}

void ErrorDialog::ShowUiThreadError(std::shared_ptr<Notification> notification, const std::string& message,
                                    bool terminateOnExit)
{
    // The lock is held until the function returns, so errors from other threads wait at the mutex
    // while the box is open.
    std::unique_lock lock(g_errorDialogMutex);
    g_condition.wait(lock, [] { return !g_errorDialogOnUiThread.load(); });
    g_errorDialogOnUiThread = true;
    // However the function is left, later errors must not stay blocked.
    struct Release {
        // Declared after the lock and therefore destroyed before it: the flag is cleared and a
        // waiter notified while the mutex is still held.
        ~Release()
        {
            g_errorDialogOnUiThread = false;
            g_condition.notify_one();
        }
    } release;

    std::wstring text = L"Lumivo encountered a fatal error.\r\n";
    text += Conversion::String::FromUtf8(message);
    text += L"\n";
    text += L"You may choose to generate a minidump report at \n";
    text += MiniDumpGenerator::GetDumpDirectory();
    text += L".\n";
    text += L"Do you want to generate the bug reports? \r\n";
    DropPendingEvents();
    // Any result other than IDYES counts as a refusal, including 0 for a box that could not be
    // shown.
    const int answer = MessageBoxW(nullptr, text.c_str(), L"Lumivo", 0x52014);
    if (answer == IDYES) {
        try {
            // There is no dialog to report back to here, so the callback ends the process as soon
            // as the dump is written.
            notification->promise.set_value(MinidumpActions{true, false, [] { TerminateProcessNow(); }});
        } catch (const std::future_error&) {
        }
    } else if (terminateOnExit) {
        TerminateProcessNow();
    }
}

void ErrorDialog::ShowNonUiThreadError(std::shared_ptr<Notification> notification, const std::string& message,
                                       bool terminateOnExit)
{
    if (AnswerWithoutUi(notification, message))
        return;
    std::unique_lock lock(g_errorDialogMutex);
    g_condition.wait(lock, [] { return !g_errorDialogOnNonUiThread.load(); });
    // The flag is needed besides the mutex: when the dialog is posted, the lock is released on
    // return, yet the next error must wait until this dialog closes.
    g_errorDialogOnNonUiThread = true;
    // Captures copies, because a posted call runs after this function and its arguments are gone.
    auto show = [notification, message, terminateOnExit] {
        auto* dialog = new ErrorDialog(notification, message, terminateOnExit, nullptr);
        m_currentErrorMsg = dialog;
        // exec runs its own event loop and, with WA_DeleteOnClose set, deletes the dialog before
        // returning, so the pointer must not be used afterwards. With terminateOnExit that
        // deletion ends the process, and the flag is reset only in the other case.
        dialog->exec();
        g_errorDialogOnNonUiThread = false;
        g_condition.notify_one();
    };
    if (OnUiThread()) {
        DropPendingEvents();
        show();
    } else {
        Post(std::move(show));
    }
}

// Does not post to the UI thread, so with a QApplication it must be called there. It blocks until
// the box is closed.
void ErrorDialog::ShowStartupError(const std::string& message)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        std::cerr << FileSystem::GetApplicationName() << " critical error" << std::endl << message << std::endl;
        return;
    }
    // With NoButton given, Qt adds an OK button by itself.
    auto* box = new QMessageBox(QMessageBox::Critical,
                                QString::fromStdString(FileSystem::GetApplicationName() + " critical error"),
                                QString::fromStdString(message), QMessageBox::NoButton, nullptr);
    box->setObjectName("startupErrorDialog");
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->exec();
}

// Takes neither the mutex nor a flag, so several warnings can be open at once and no answer is
// expected.
void ErrorDialog::ShowWarningDialog(const Warning& warning)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        std::cerr << "(WWW) ------- Warning ------- (WWW)" << std::endl;
        std::cerr << DiagnosticText(warning) << std::endl;
        return;
    }
    // Copies the text, since the warning may be destroyed before a posted call runs.
    auto show = [text = std::string(warning.what())] {
        auto* box = new QMessageBox(QMessageBox::Critical, "Error",
                                    "The following error occurred:\n" + QString::fromStdString(text),
                                    QMessageBox::NoButton, nullptr);
        box->setObjectName("errorDialog");
        box->setAttribute(Qt::WA_DeleteOnClose);
        // show returns at once, unlike exec, so a warning does not hold up the caller. Nothing
        // keeps the pointer, which is why the box is set to delete itself on close.
        box->show();
    };
    if (OnUiThread()) {
        DropPendingEvents();
        show();
    } else {
        Post(std::move(show));
    }
}

// ---- ErrorDialogUiPoster ---------------------------------------------------------------------

ErrorDialogUiPoster::ErrorDialogUiPoster() : QObject(nullptr) {}

ErrorDialogUiPoster::~ErrorDialogUiPoster() = default;

bool ErrorDialogUiPoster::event(QEvent* event)
{
    if (event->type() != kPostEvent)
        return false;
    // Moved into a local first, so a nested event loop started by the function finds m_function
    // empty and cannot run it twice. The captures are released when this call ends.
    auto function = std::move(m_function);
    m_function = nullptr;
    deleteLater();   // one poster per posted function
    // Calling an empty std::function would throw bad_function_call.
    if (function)
        function();
    return true;
}

} // namespace Qyr::Oskel::Exception
