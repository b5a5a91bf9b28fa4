/*
 * Builds the shell's top-level window and offers it as the UI service for menus, side panels,
 * dialogs and the log. The form in Ui creates the widgets; the MainWindow constructor then adds
 * the pane manager, the toolbar and the connections between them, so that a change of open widgets
 * reaches the tools. The window is a member, not a base, and owns its child widgets, while m_ui
 * keeps plain pointers. RegisterServices hands plain pointers to the container, so ForgetServices
 * has to run before destruction. Show restores the stored geometry and the destructor stores it.
 */
#include "MainWindow.h"

#include "AboutDialogBase.h"
#include "Application.h"
#include "CentralPaneManager.h"
#include "IFileHandler.h"
#include "IServiceContainer.h"
#include "MainToolbar.h"
#include "MouseCursorInformation.h"
#include "ObjectPropertyService.h"
#include "QtInspectorDialog.h"
#include "SettingsService.h"
#include "ShellIdentifiers.h"
#include "ShellLoggers.h"
#include "SidePanel.h"

#include <DockingArea/ToolWindowManager.h>
#include <Files/FileSystem.h>
#include <Filename/FilenameSettings.h>
#include <Messages/UiMessages.h>
#include <Threading/Broadcasting.h>
#include <Widgets/Displays.h>
#include <Widgets/LogWidget.h>
#include <Widgets/Toolbars.h>

#include <boost/log/sources/record_ostream.hpp>

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QDockWidget>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSettings>
#include <QSplitter>
#include <QStatusBar>
#include <QVBoxLayout>

#include <stdexcept>

namespace Qyr::Oskel::ShellLib {

namespace Ui {

// The window's form: the widgets and actions built on the top-level window, which owns them.
class MainWindowBase {
public:
    // Each pointer is null until setupUi has run and stays owned by the window's object tree, so
    // nothing here is deleted by hand.
    QWidget* centralWidget = nullptr;
    QHBoxLayout* horizontalLayout_2 = nullptr;
    QSplitter* splitter = nullptr;
    DockingArea::ToolWindowManager* dockAreaControl = nullptr;
    QDockWidget* dockWidget = nullptr;
    QWidget* dockWidgetContents_2 = nullptr;
    QVBoxLayout* verticalLayout = nullptr;
    Widgets::LogWidget* logWidget = nullptr;
    QMenuBar* menuBar = nullptr;
    QMenu* menuFile = nullptr;
    QMenu* menuEdit = nullptr;
    QMenu* menuView = nullptr;
    QMenu* menuDetector = nullptr;
    QMenu* menuHelp = nullptr;
    QStatusBar* statusBar = nullptr;
    QAction* actionExit = nullptr;
    QAction* actionAbout = nullptr;
    QAction* actionSetDetectorRotationOffset = nullptr;
    QAction* actionToggleLayout = nullptr;
    QAction* actionSingleDisplay = nullptr;
    QAction* actionTwoDisplaysH = nullptr;
    QAction* actionTwoDisplaysV = nullptr;
    QAction* actionThreeDisplays1L2R = nullptr;
    QAction* actionThreeDisplays2T1B = nullptr;
    QAction* actionThreeDisplays1T2B = nullptr;
    QAction* actionFourDisplays = nullptr;
    QAction* actionFiveDisplays1L4R = nullptr;
    QAction* actionSixDisplays = nullptr;
    QAction* actionSixDisplays4T2B = nullptr;
    QAction* actionManual = nullptr;

    // The order matters: actions exist before the menus that list them, and connectSlotsByName
    // comes last because it searches the finished children by object name.
    void setupUi(QLumivoWindow* window)
    {
        if (window->objectName().isEmpty()) {
            window->setObjectName(QStringLiteral("MainWindowBase"));
        }
        window->resize(1039, 992);
        window->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        window->setMinimumSize(0, 400);
        // Without this, a right click would open QMainWindow's own popup for hiding toolbars and
        // docks.
        window->setContextMenuPolicy(Qt::NoContextMenu);
        window->setIconSize(QSize(48, 48));

        const auto action = [window](const char* name, const char* icon) {
            auto* result = new QAction(window);
            result->setObjectName(QString::fromLatin1(name));
            if (icon) {
                QIcon picture;
                picture.addFile(QString::fromLatin1(icon), QSize(), QIcon::Normal, QIcon::Off);
                result->setIcon(picture);
            }
            return result;
        };
        actionExit = action("actionExit", nullptr);
        actionAbout = action("actionAbout", nullptr);
        actionSetDetectorRotationOffset = action("actionSetDetectorRotationOffset", nullptr);
        actionToggleLayout = action("actionToggleLayout", ":/image/Resources/View_layout_toggle_16.png");
        actionSingleDisplay = action("actionSingleDisplay", ":/image/QYR_Layout1");
        actionTwoDisplaysH = action("actionTwoDisplaysH", ":/image/QYR_Layout2H");
        actionTwoDisplaysV = action("actionTwoDisplaysV", ":/image/QYR_Layout2V");
        actionThreeDisplays1L2R = action("actionThreeDisplays1L2R", ":/image/QYR_Layout3V");
        actionThreeDisplays2T1B = action("actionThreeDisplays2T1B", ":/image/QYR_Layout3H");
        actionThreeDisplays1T2B = action("actionThreeDisplays1T2B", ":/image/QYR_Layout3HU");
        actionFourDisplays = action("actionFourDisplays", ":/image/QYR_Layout4");
        actionFiveDisplays1L4R = action("actionFiveDisplays1L4R", ":/image/QYR_Layout5");
        actionSixDisplays = action("actionSixDisplays", ":/image/QYR_Layout6");
        actionSixDisplays4T2B = action("actionSixDisplays4T2B", ":/image/QYR_Layout42");
        actionManual = action("actionManual", nullptr);

        centralWidget = new QWidget(window);
        centralWidget->setObjectName(QStringLiteral("centralWidget"));
        centralWidget->setContextMenuPolicy(Qt::NoContextMenu);
        horizontalLayout_2 = new QHBoxLayout(centralWidget);
        horizontalLayout_2->setSpacing(6);
        horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));
        horizontalLayout_2->setContentsMargins(0, 0, 0, 0);
        splitter = new QSplitter(centralWidget);
        splitter->setObjectName(QStringLiteral("splitter"));
        splitter->setOrientation(Qt::Vertical);

        dockAreaControl = new DockingArea::ToolWindowManager(splitter);
        dockAreaControl->setObjectName(QStringLiteral("dockAreaControl"));
        QSizePolicy dockPolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        // The stretch of 1, against 0 for the log dock, lets the display area take spare height
        // first.
        dockPolicy.setVerticalStretch(1);
        dockAreaControl->setSizePolicy(dockPolicy);
        dockAreaControl->setMinimumSize(150, 0);
        dockAreaControl->setContextMenuPolicy(Qt::NoContextMenu);
        dockAreaControl->setProperty("suggestionSwitchInterval", 1500);
        splitter->addWidget(dockAreaControl);

        // Placed in the splitter instead of a dock area of the window, and with no features, so it
        // is a titled pane that the user cannot move, float or close.
        dockWidget = new QDockWidget(splitter);
        dockWidget->setObjectName(QStringLiteral("dockWidget"));
        dockWidget->setEnabled(true);
        dockWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::MinimumExpanding);
        dockWidget->setContextMenuPolicy(Qt::NoContextMenu);
        dockWidget->setFeatures(QDockWidget::NoDockWidgetFeatures);
        dockWidget->setAllowedAreas(Qt::BottomDockWidgetArea);
        dockWidgetContents_2 = new QWidget();
        dockWidgetContents_2->setObjectName(QStringLiteral("dockWidgetContents_2"));
        verticalLayout = new QVBoxLayout(dockWidgetContents_2);
        verticalLayout->setSpacing(6);
        verticalLayout->setContentsMargins(11, 11, 11, 11);
        verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
        logWidget = new Widgets::LogWidget(dockWidgetContents_2);
        logWidget->setObjectName(QStringLiteral("logWidget"));
        logWidget->setReadOnly(true);
        QSizePolicy logPolicy(QSizePolicy::Expanding, QSizePolicy::MinimumExpanding);
        logPolicy.setVerticalStretch(1);
        logWidget->setSizePolicy(logPolicy);
        verticalLayout->addWidget(logWidget);
        // The contents have no parent until here; the dock takes them over. Their layout must
        // already be set, or Qt would not show them.
        dockWidget->setWidget(dockWidgetContents_2);
        splitter->addWidget(dockWidget);
        horizontalLayout_2->addWidget(splitter);
        window->setCentralWidget(centralWidget);

        menuBar = new QMenuBar(window);
        menuBar->setObjectName(QStringLiteral("menuBar"));
        menuBar->setGeometry(QRect(0, 0, 1039, 26));
        const auto menu = [this](const char* name) {
            auto* result = new QMenu(menuBar);
            result->setObjectName(QString::fromLatin1(name));
            return result;
        };
        menuFile = menu("menuFile");
        menuEdit = menu("menuEdit");
        menuView = menu("menuView");
        menuDetector = menu("menuDetector");
        menuHelp = menu("menuHelp");
        window->setMenuBar(menuBar);
        statusBar = new QStatusBar(window);
        statusBar->setObjectName(QStringLiteral("statusBar"));
        statusBar->setContextMenuPolicy(Qt::NoContextMenu);
        window->setStatusBar(statusBar);

        // The order of these calls is the order of the titles in the bar. AddMenu relies on the
        // Detectors entry as its anchor.
        menuBar->addAction(menuFile->menuAction());
        menuBar->addAction(menuEdit->menuAction());
        menuBar->addAction(menuView->menuAction());
        menuBar->addAction(menuDetector->menuAction());
        menuBar->addAction(menuHelp->menuAction());
        menuFile->addAction(actionExit);
        menuHelp->addAction(actionManual);
        menuHelp->addAction(actionAbout);
        // Only listed here; ConfigureLayoutingMenuAndToolbar connects each of them to a layout
        // strategy.
        for (QAction* layout : {actionSingleDisplay, actionTwoDisplaysH, actionTwoDisplaysV, actionThreeDisplays1L2R,
                                actionThreeDisplays2T1B, actionThreeDisplays1T2B, actionFourDisplays,
                                actionFiveDisplays1L4R, actionSixDisplays, actionSixDisplays4T2B}) {
            menuView->addAction(layout);
        }

        retranslateUi(window);
        QObject::connect(actionAbout, &QAction::triggered, window, &QLumivoWindow::DisplayAboutDialog);
        QObject::connect(actionManual, &QAction::triggered, window, &QLumivoWindow::DisplayHelp);
        QMetaObject::connectSlotsByName(window);
    }

    // Sets texts only, so it can run again after a change of language. It would then overwrite
    // what was set later elsewhere, such as the window title, the manual entry and the log title.
    void retranslateUi(QLumivoWindow* window)
    {
        const auto tr = [](const char* text) { return QCoreApplication::translate("MainWindowBase", text); };
        window->setWindowTitle(tr("LumivoCommonShell"));
        actionExit->setText(tr("E&xit"));
        actionAbout->setText(tr("&About"));
        actionSetDetectorRotationOffset->setText(tr("Set detector rotation offset..."));
        actionToggleLayout->setText(tr("Toggle"));
        actionSingleDisplay->setText(tr("&Single"));
        actionTwoDisplaysH->setText(tr("Two, &horizontal"));
        actionTwoDisplaysV->setText(tr("Two, &vertical"));
        actionThreeDisplays1L2R->setText(tr("Three, &left"));
        actionThreeDisplays2T1B->setText(tr("Three, &bottom"));
        actionThreeDisplays1T2B->setText(tr("Three, &top"));
        actionFourDisplays->setText(tr("&Four"));
        actionFiveDisplays1L4R->setText(tr("Five, left"));
        actionSixDisplays->setText(tr("S&ix"));
        actionSixDisplays4T2B->setText(tr("Si&x, 2 bottom"));
        actionManual->setText(tr("&Manual"));
        actionManual->setShortcut(QKeySequence(tr("F1")));
        dockWidget->setWindowTitle(tr("Experiment log"));
        menuFile->setTitle(tr("&File"));
        menuEdit->setTitle(tr("&Edit"));
        menuView->setTitle(tr("&View"));
        menuDetector->setTitle(tr("&Detectors"));
        menuHelp->setTitle(tr("&Help"));
    }
};

} // namespace Ui

namespace {

// Runs in the constructor's initialiser list, where an escaping exception would stop the window
// from being built. A failure is therefore logged and gives an empty path, and the file dialogs
// then start in a folder of Qt's choosing.
QString DefaultExperimentFolder()
{
    try {
        return QString::fromStdWString(Filename::GetDefaultExperimentFolder({}, FileSystem::FileSystem()));
    } catch (const std::exception& error) {
        BOOST_LOG_SEV(ShellLibLogger(), Logger::error) << "No default experiment folder: " << error.what();
        return {};
    }
}

// A menu's title shows once it holds an action.
QAction* AppendToMenu(QMenu* menu, QAction* action)
{
    // Tested before the action is added, so only the first action reveals the title. The Edit and
    // Detectors titles start hidden in the MainWindow constructor.
    if (menu->actions().isEmpty()) {
        menu->menuAction()->setVisible(true);
    }
    menu->addAction(action);
    return action;
}

} // namespace

// The container may be null; the window then runs without registering services or looking up
// settings. m_errorDialog is a member and also a child of m_window, so the window has to be
// constructed before it and destroyed after it, or the window would delete a member.
MainWindow::MainWindow(const QString& title, ServiceFramework::IServiceContainer* container,
                       const std::string& uiServiceId, const std::string& centralPaneServiceId,
                       const std::string& propertyServiceId)
    : QObject(nullptr),
      m_container(container),
      m_ui(std::make_unique<Ui::MainWindowBase>()),
      m_serviceId(uiServiceId),
      m_lastOpenDirectory(DefaultExperimentFolder()),
      m_errorDialog(QMessageBox::Critical, QString(), QString(), QMessageBox::Close, &m_window,
                    Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint),
      m_uiDispatcher([](std::exception_ptr) {
          // The exception itself is not passed on; only the fact that one reached the dispatcher
          // is logged.
          BOOST_LOG_SEV(ShellLibLogger(), Logger::error) << "Unexpected exception in UI handler.";
      })
{
    // Registered under these names so that the types can travel as arguments of queued signals.
    qRegisterMetaType<QList<QUrl>>("QList<QUrl>");
    qRegisterMetaType<QWidget*>("QWidget*");

    m_ui->setupUi(&m_window);

    m_objectPropertyService = std::make_unique<ObjectPropertyService>(propertyServiceId, this);
    m_centralPaneManager = std::make_unique<CentralPaneManager>(centralPaneServiceId, m_ui->dockAreaControl);
    connect(m_ui->dockAreaControl, &DockingArea::ToolWindowManager::LayoutChanged, this, &MainWindow::LayoutChanged);

    AddMouseCursorLabels();
    m_window.setWindowTitle(title);
    // Hidden while empty; AppendToMenu shows each title with its first action.
    m_ui->menuEdit->menuAction()->setVisible(false);
    m_ui->menuDetector->menuAction()->setVisible(false);
    m_ui->dockWidget->hide();
    m_ui->actionManual->setText(QCoreApplication::applicationName() + QStringLiteral(" &Manual"));
    try {
        // Changes the working directory of the whole process, so relative paths resolve against
        // the save folder. On failure the directory stays as it was.
        QDir::setCurrent(QString::fromStdWString(Filename::GetDefaultSaveFolder(FileSystem::FileSystem()).wstring()));
    } catch (const std::exception& error) {
        BOOST_LOG_SEV(ShellLibLogger(), Logger::error) << "No default save folder: " << error.what();
    }

    connect(&m_window, &QLumivoWindow::LoadExperiment, this, &MainWindow::LoadExperiment);
    connect(&m_window, &QLumivoWindow::LoadExperiments, this, &MainWindow::LoadExperiments);
    // A close by the window frame and the Exit entry both end in the Closing signal; the Exit
    // route has no event to pass.
    connect(&m_window, &QLumivoWindow::CloseEvent, this, qOverload<QCloseEvent*>(&MainWindow::WindowClosed));
    connect(m_ui->actionExit, &QAction::triggered, this, qOverload<>(&MainWindow::WindowClosed));

    // Anchor for later entries: CreateFileMenuAction and CreateFileMenuSubMenu insert before it,
    // which keeps Exit at the bottom.
    m_fileMenuSeparator = m_ui->menuFile->insertSeparator(m_ui->actionExit);

    m_mainToolbar = std::make_unique<MainToolbar>();
    ConfigureLayoutingMenuAndToolbar();
    m_window.addToolBar(Qt::TopToolBarArea, m_mainToolbar.get());
    // Covers strips already on the toolbar; those added later arrive through ToolbarAdded, which
    // is connected only after this loop.
    for (QObject* child : m_mainToolbar->children()) {
        if (auto* toolbar = qobject_cast<Widgets::Toolbar*>(child)) {
            connect(m_centralPaneManager.get(), &ICentralPaneManager::ActiveWidgetChanged, toolbar,
                    &Widgets::Toolbar::OnActiveWidgetChanged);
        }
    }
    connect(m_mainToolbar.get(), &Widgets::IMainToolbar::ToolbarAdded, this,
            &MainWindow::ConnectToolbarToWidgetsChangedSignal);

    m_errorDialog.setModal(false);
    m_errorDialog.setObjectName(QStringLiteral("errorDialog"));
    // Replaces the flags given at construction. With CustomizeWindowHint only the listed hints
    // apply, so the title bar has no close button and the box is left by its own Close button.
    m_errorDialog.setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint |
                                 Qt::CustomizeWindowHint);
    m_errorDialog.setWindowTitle(QCoreApplication::applicationName());

    // From here on, opening or closing a display updates the enabled state of the tools and the
    // event filters.
    connect(m_centralPaneManager.get(), &ICentralPaneManager::WidgetsChanged, m_mainToolbar.get(),
            &MainToolbar::HandleWidgetsChanged);

    if (m_container) {
        // The cast gives null both for a missing service and for one of another type, so the
        // settings service must be in the container before the window is built for the shortcut to
        // appear.
        if (auto* settings = dynamic_cast<ISettingsService*>(m_container->FindService(SettingsServiceId))) {
            if (settings->GetCommandLineOptions().InspectUi) {
                AddInspectUiShortcut();
            }
        }
    }
}

// The toolbar goes first: its strips may ask the pane manager for widgets, and it is also a child
// of m_window, which would otherwise delete it a second time. The window is still alive in this
// body, so its geometry can be stored last.
MainWindow::~MainWindow()
{
    m_mainToolbar.reset();
    m_centralPaneManager.reset();
    StoreSettings();
}

void MainWindow::Show()
{
    // Read before showing, so the window appears at its stored place instead of jumping there.
    ReadSettings();
    m_window.show();
}

void MainWindow::RegisterServices()
{
    if (!m_container) {
        return;
    }
    m_container->AddService(static_cast<IUIService*>(this));
    m_container->AddService(m_centralPaneManager.get());
    m_container->AddService(m_objectPropertyService.get());
}

// The destructor does not do this, so the owner calls it while the service objects still exist.
void MainWindow::ForgetServices()
{
    if (!m_container) {
        return;
    }
    m_container->RemoveService(m_centralPaneManager.get());
    m_container->RemoveService(m_objectPropertyService.get());
    m_container->RemoveService(static_cast<IUIService*>(this));
}

const std::string& MainWindow::GetServiceId() const
{
    return m_serviceId;
}

void MainWindow::SetWindowClosingCheck(std::function<bool()> check)
{
    m_windowClosingCheck = std::move(check);
}

bool MainWindow::IsWindowClosingAllowed()
{
    // No check set, or an empty one, means that closing is allowed.
    return m_windowClosingCheck ? m_windowClosingCheck() : true;
}

void MainWindow::SetWindowTitle(const QString& title)
{
    m_window.setWindowTitle(title);
}

void MainWindow::AddMenu(QMenu* menu)
{
    if (!menu) {
        throw std::invalid_argument("Parameter menu cannot be null");
    }
    // Added menus stand between View and Detectors, in the order of the calls, even while the
    // Detectors title is hidden. The menu bar takes no ownership of them.
    m_ui->menuBar->insertMenu(m_ui->menuDetector->menuAction(), menu);
}

// New entries line up above the separator: adding Open and then Save gives Open, Save, separator,
// Exit. The window owns the action.
QAction* MainWindow::CreateFileMenuAction(const QString& text)
{
    auto* action = new QAction(text, &m_window);
    m_ui->menuFile->insertAction(m_fileMenuSeparator, action);
    return action;
}

QMenu* MainWindow::CreateFileMenuSubMenu(const QString& text)
{
    auto* menu = new QMenu(text, &m_window);
    m_ui->menuFile->insertMenu(m_fileMenuSeparator, menu);
    return menu;
}

QAction* MainWindow::CreateEditMenuAction(const QString& text)
{
    return AppendToMenu(m_ui->menuEdit, new QAction(text, &m_window));
}

QAction* MainWindow::CreateHelpMenuAction(const QString& text)
{
    return AppendToMenu(m_ui->menuHelp, new QAction(text, &m_window));
}

QAction* MainWindow::CreateDetectorMenuAction(const QString& text)
{
    return AppendToMenu(m_ui->menuDetector, new QAction(text, &m_window));
}

QMenu* MainWindow::GetFileMenu()
{
    return m_ui->menuFile;
}

// The title is hidden until CreateDetectorMenuAction adds the first entry; actions put straight
// into the returned menu do not reveal it.
QMenu* MainWindow::GetDetectorMenu()
{
    return m_ui->menuDetector;
}

QAction* MainWindow::CreateViewMenuAction(const QString& text)
{
    return AppendToMenu(m_ui->menuView, new QAction(text, &m_window));
}

void MainWindow::AddViewMenuAction(QAction* action)
{
    if (!action) {
        throw std::invalid_argument("Parameter action cannot be null");
    }
    action->setParent(&m_window);
    AppendToMenu(m_ui->menuView, action);
}

void MainWindow::AddLeftPanelWidget(std::unique_ptr<QWidget> widget)
{
    // The panel is made with its first widget, so a window without side widgets shows no empty
    // dock.
    if (!m_leftSidePanel) {
        AddLeftSidePanel();
    }
    m_leftSidePanel->AddWidget(std::move(widget));
}

void MainWindow::AddRightPanelWidget(std::unique_ptr<QWidget> widget)
{
    if (!m_rightSidePanel) {
        AddRightSidePanel();
    }
    m_rightSidePanel->AddWidget(std::move(widget));
}

void MainWindow::AddLeftDockWidget(std::unique_ptr<QDockWidget> dock)
{
    if (!dock) {
        throw std::invalid_argument("Parameter dock cannot be null");
    }
    m_window.addDockWidget(Qt::LeftDockWidgetArea, dock.release());
}

// Unlike AddRightPanelWidget, this makes no panel. If none exists yet, nothing is inserted and the
// widget is destroyed with the parameter.
void MainWindow::InsertRightPanelWidget(std::unique_ptr<QWidget> widget, int index)
{
    if (m_rightSidePanel) {
        m_rightSidePanel->InsertWidget(std::move(widget), index);
    }
}

// The index counts within the right panel; an index without a container, or no right panel,
// changes nothing.
void MainWindow::HideSidePanel(int index) const
{
    if (QWidget* container = GetSidePanel(index)) {
        container->hide();
    }
}

void MainWindow::ShowSidePanel(int index) const
{
    if (QWidget* container = GetSidePanel(index)) {
        container->show();
    }
}

void MainWindow::AppendLogMessage(const QString&)
{
    throw std::logic_error("The method or operation is not implemented.");
}

void MainWindow::SetOpenDirectory(const QString& directory)
{
    m_lastOpenDirectory = directory;
}

namespace {

// Runs the open dialog modally; the accepted files go to the application's file handler first.
QStringList RunOpenDialog(QFileDialog& dialog)
{
    dialog.setObjectName(QStringLiteral("openFileDialog"));
    dialog.setFileMode(QFileDialog::ExistingFiles);
    // A cancelled dialog gives an empty list and the file handler hears nothing.
    if (dialog.exec() != QDialog::Accepted) {
        return {};
    }
    QStringList files = dialog.selectedFiles();
    // The dialog also works without an Application instance or a file handler; the files are then
    // just returned.
    if (Application::HasInstance()) {
        if (IFileHandler* handler = Application::GetInstance().GetFileHandler()) {
            handler->FilesSelected(files);
        }
    }
    return files;
}

} // namespace

QStringList MainWindow::OpenFileDialog(const QString& caption, const QString& filter, const QString& directory)
{
    QFileDialog dialog(&m_window, caption, directory, filter);
    return RunOpenDialog(dialog);
}

QStringList MainWindow::OpenFileDialog(const QString& caption, const QString& filter)
{
    QFileDialog dialog(&m_window, caption, m_lastOpenDirectory, filter);
    // Follows the user's browsing, so the next dialog opens where this one was left, even after a
    // cancel. The connection ends with the local dialog.
    connect(&dialog, &QFileDialog::directoryEntered, this, &MainWindow::LastOpenDirectoryChanged);
    return RunOpenDialog(dialog);
}

// Starts in the remembered folder without updating it; a cancel gives an empty string.
QString MainWindow::SaveAsFileDialog(const QString& caption, const QString& filter)
{
    return QFileDialog::getSaveFileName(&m_window, caption, m_lastOpenDirectory, filter);
}

// Returns at once, since the dialog is not modal. The same dialog serves each call, so a second
// error replaces the text of the first. With text "A" and details "B" it shows A, a blank line and
// B.
void MainWindow::ShowError(const QString& text, const QString& details)
{
    m_errorDialog.setText(details.isEmpty() ? text : text + QStringLiteral("\n\n") + details);
    m_errorDialog.show();
}

// Blocks until the user answers and returns the code of the chosen button.
int MainWindow::ShowDialog(QMessageBox::Icon icon, const QString& title, const QString& text,
                           QMessageBox::StandardButtons buttons)
{
    QMessageBox box(icon, title, text, buttons, &m_window, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    if (QAbstractButton* discard = box.button(QMessageBox::Discard)) {
        discard->setText(QStringLiteral("Don't Save"));
    }
    box.setObjectName(QStringLiteral("informUserDialog"));
    return box.exec();
}

Widgets::IMainToolbar* MainWindow::GetMainToolbar() const
{
    return m_mainToolbar.get();
}

QWidget* MainWindow::GetWindow()
{
    return &m_window;
}

void MainWindow::ActivateWindow()
{
    // Activating alone does not bring back a minimised window, so it is restored first.
    if (m_window.isMinimized()) {
        m_window.showNormal();
    }
    m_window.activateWindow();
}

ICentralPaneManager* MainWindow::GetCentralPane() const
{
    return m_centralPaneManager.get();
}

void MainWindow::SetAboutDialog(std::shared_ptr<AboutDialogBase> dialog)
{
    m_ui->actionAbout->setText(QStringLiteral("About ") + QCoreApplication::applicationName());
    m_window.SetAboutDialog(std::move(dialog));
}

// Clears the old content before the new log is set. The pane itself stays hidden if it was;
// ShowBottomDockingWidget shows it.
void MainWindow::DisplayLog(const std::wstring& title, std::shared_ptr<Presenter::HtmlDisplay> log)
{
    m_ui->dockWidget->setWindowTitle(QString::fromStdWString(title));
    m_ui->logWidget->ClearLog();
    m_ui->logWidget->Set(std::move(log));
}

void MainWindow::ShowBottomDockingWidget()
{
    m_ui->dockWidget->setVisible(true);
}

DockingArea::LayoutTree MainWindow::GetLayout()
{
    return m_ui->dockAreaControl->GetLayout();
}

bool MainWindow::IsLayoutChangedByUser() const
{
    return m_ui->dockAreaControl->IsLayoutChangedByUser();
}

IObjectPropertyService* MainWindow::GetObjectPropertyService()
{
    return m_objectPropertyService.get();
}

bool MainWindow::IsVisible() const
{
    return m_window.isVisible();
}

void MainWindow::AddWidget(QWidget* widget)
{
    if (widget) {
        // The window becomes the owner. Qt hides a widget when its parent changes, so the caller
        // has to show it afterwards.
        widget->setParent(&m_window);
    }
}

// The window owns the panel; m_leftSidePanel only refers to it and is what AddLeftPanelWidget
// tests.
void MainWindow::AddLeftSidePanel()
{
    auto* panel = new SidePanel(QStringLiteral("leftSidePanel"));
    panel->setObjectName(QStringLiteral("leftSidePanel"));
    m_window.addDockWidget(Qt::LeftDockWidgetArea, panel);
    m_leftSidePanel = panel;
}

void MainWindow::AddRightSidePanel()
{
    auto* panel = new SidePanel(QStringLiteral("rightSidePanel"));
    panel->setObjectName(QStringLiteral("rightSidePanel"));
    m_window.addDockWidget(Qt::RightDockWidgetArea, panel);
    m_rightSidePanel = panel;
}

void MainWindow::AddInspectUiShortcut()
{
    m_inspectUiAction = new QAction(QStringLiteral("Inspect UI"), &m_window);
    m_inspectUiAction->setObjectName(QStringLiteral("actionInspectUi"));
    connect(m_inspectUiAction, &QAction::triggered, this, &MainWindow::DisplayUiInspectDialog);
    m_ui->menuHelp->addAction(m_inspectUiAction);
}

const QString& MainWindow::GetLastOpenDirectory() const
{
    return m_lastOpenDirectory;
}

// Built from the name of this object, not of the window inside it: an object named "Shell" uses
// "Shell/geometry". The name must be the same in Show and in the destructor, or the stored
// geometry is not found at the next start.
QString MainWindow::GeometryKey() const
{
    return objectName() + QStringLiteral("/geometry");
}

QMessageBox& MainWindow::GetErrorDialog()
{
    return m_errorDialog;
}

QDockWidget* MainWindow::GetLogDock() const
{
    return m_ui->dockWidget;
}

Widgets::LogWidget* MainWindow::GetLogWidget() const
{
    return m_ui->logWidget;
}

DockingArea::ToolWindowManager* MainWindow::GetDockingManager() const
{
    return m_ui->dockAreaControl;
}

QMenu* MainWindow::GetViewMenu() const
{
    return m_ui->menuView;
}

QMenu* MainWindow::GetHelpMenu() const
{
    return m_ui->menuHelp;
}

QMenu* MainWindow::GetEditMenu() const
{
    return m_ui->menuEdit;
}

QStatusBar* MainWindow::GetStatusBar() const
{
    return m_ui->statusBar;
}

SidePanel* MainWindow::GetLeftSidePanel() const
{
    return m_leftSidePanel;
}

SidePanel* MainWindow::GetRightSidePanel() const
{
    return m_rightSidePanel;
}

QWidget* MainWindow::GetInspectorDialog() const
{
    return m_inspectorDialog.data();
}

void MainWindow::WindowClosed()
{
    // The null event marks a request that came from the Exit entry, so receivers must test it
    // before use.
    emit Closing(nullptr);
}

void MainWindow::WindowClosed(QCloseEvent* event)
{
    // Directly connected receivers can accept or ignore this event to decide whether the window
    // closes.
    emit Closing(event);
}

// The dialog deletes itself on closing. Each call opens another one, and m_inspectorDialog refers
// to the latest.
void MainWindow::DisplayUiInspectDialog()
{
    auto* dialog = new QtInspectorDialog(&m_window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
    m_inspectorDialog = dialog;
}

void MainWindow::LoadExperiment(const QUrl& url)
{
    LoadExperiments(QList<QUrl>{url});
}

void MainWindow::LoadExperiments(const QList<QUrl>& urls)
{
    // The list is captured by value, so the task does not depend on the caller's argument still
    // being alive.
    m_uiDispatcher.ExecuteOnUiThread([urls] {
        QStringList paths;
        for (const QUrl& url : urls) {
            paths.append(url.toLocalFile());
        }
        Broadcasting::Transmitter<UiMessages::RequestLoadExperiments>::Broadcast(
            UiMessages::RequestLoadExperiments{paths});
    });
}

void MainWindow::ConnectToolbarToWidgetsChangedSignal(QWidget* widget)
{
    auto* toolbar = qobject_cast<Widgets::Toolbar*>(widget);
    if (!toolbar) {
        return;
    }
    connect(m_centralPaneManager.get(), &ICentralPaneManager::ActiveWidgetChanged, toolbar,
            &Widgets::Toolbar::OnActiveWidgetChanged);
    // The result goes back through a reference argument, so the slot has to run directly, before
    // the signal call returns.
    connect(toolbar, &Widgets::Toolbar::RequestDisplayWidgets, this,
            [this](std::set<Widgets::DisplayWidget*>& result, const std::set<Types::DisplayCapability>& required) {
                for (QWidget* held : m_centralPaneManager->GetWidgets()) {
                    auto* image = qobject_cast<Widgets::ImageWidget*>(held);
                    if (!image) {
                        continue;
                    }
                    const auto& capabilities = image->GetDisplayCapabilities();
                    // Every required capability must be present: if A and B are required, a widget
                    // with A alone is left out. An empty requirement is met by each image widget,
                    // as all_of is true for an empty range.
                    if (std::all_of(required.begin(), required.end(),
                                    [&](Types::DisplayCapability c) { return capabilities.HasCapability(c); })) {
                        result.insert(image);
                    }
                }
            });
}

void MainWindow::AddMouseCursorLabels()
{
    auto* label = new QLabel(&m_window);
    label->setObjectName(QStringLiteral("positionIndicator"));
    label->setMinimumSize(120, 0);
    m_mouseCursorInformation = std::make_unique<MouseCursorInformation>(label);
    // The displays report the cursor through the display library's hook; the shell broadcasts it.
    MouseCursorInformation::BroadcastDisplayCursors();
    m_ui->statusBar->addWidget(label, 0);
}

void MainWindow::ConfigureLayoutingMenuAndToolbar()
{
    using Types::LayoutStrategy;
    // A new layout needs its action in the form and a line in this table; without the line, the
    // menu entry would select nothing.
    const std::pair<QAction*, LayoutStrategy> entries[] = {
        {m_ui->actionSingleDisplay, LayoutStrategy::SingleDisplay},
        {m_ui->actionTwoDisplaysH, LayoutStrategy::TwoDisplayHorizontal},
        {m_ui->actionTwoDisplaysV, LayoutStrategy::TwoDisplayVertical},
        {m_ui->actionThreeDisplays1L2R, LayoutStrategy::ThreeDisplay1L2R},
        {m_ui->actionThreeDisplays2T1B, LayoutStrategy::ThreeDisplay2T1B},
        {m_ui->actionThreeDisplays1T2B, LayoutStrategy::ThreeDisplay1T2B},
        {m_ui->actionFourDisplays, LayoutStrategy::FourDisplayGrid},
        {m_ui->actionFiveDisplays1L4R, LayoutStrategy::FiveDisplay1L4R},
        {m_ui->actionSixDisplays, LayoutStrategy::SixDisplayGrid},
        {m_ui->actionSixDisplays4T2B, LayoutStrategy::SixDisplay4T2B},
    };
    for (const auto& [action, strategy] : entries) {
        // Copied because a lambda cannot capture a structured binding in C++17, and by value
        // because the table is gone when the menu is used.
        const LayoutStrategy value = strategy;
        connect(action, &QAction::triggered, this, [this, value] { emit OnMenuLayoutStrategySelected(value); });
    }
    // Passes key presses from the display area to the toolbar's signal, where Escape ends the
    // active tool.
    connect(m_ui->dockAreaControl, &DockingArea::ToolWindowManager::KeyboardKeyPressed, GetMainToolbar(),
            &Widgets::IMainToolbar::KeyboardKeyPressed);
}

QLumivoWindow* MainWindow::GetQtWindow()
{
    return &m_window;
}

void MainWindow::LastOpenDirectoryChanged(const QString& directory)
{
    m_lastOpenDirectory = directory;
}

void MainWindow::ReadSettings()
{
    QSettings settings;
    // At the first start nothing is stored; restoreGeometry then gets an empty array and changes
    // nothing, and the size from the form remains.
    m_window.restoreGeometry(settings.value(GeometryKey()).toByteArray());
}

void MainWindow::StoreSettings()
{
    QSettings settings;
    settings.setValue(GeometryKey(), m_window.saveGeometry());
}

QWidget* MainWindow::GetSidePanel(int index) const
{
    // Only the right panel is searched; the left one has no part in showing or hiding by index.
    return m_rightSidePanel ? m_rightSidePanel->GetContainer(index) : nullptr;
}

} // namespace Qyr::Oskel::ShellLib
