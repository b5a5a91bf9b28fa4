#include "AboutDialogBase.h"

#include "ShellConfiguration.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QStyle>
#include <QStyleFactory>
#include <QUrl>
#include <QVBoxLayout>

// The resource collections are registered when the library loads; the dialog registers the
// pictures and texts once more before it uses them (registering twice is harmless).
static void qyrShellRegisterAboutResources()
{
    // Q_INIT_RESOURCE declares a function of the global namespace, so it must not be used inside a
    // namespace; that is why this helper stands outside ShellLib.
    Q_INIT_RESOURCE(shell);
}

namespace Qyr::Oskel::ShellLib {

// Plain pointers into the dialog's object tree. Qt's parent chain and the layouts own what they
// point to, so deleting the form frees only this struct.
struct AboutDialogBase::Form {
    QHBoxLayout* horizontalLayout_5 = nullptr;
    QSpacerItem* horizontalSpacer = nullptr;
    QVBoxLayout* verticalLayout_3 = nullptr;
    QLabel* applicationName = nullptr;
    QHBoxLayout* horizontalLayout_2 = nullptr;
    QLabel* versionLabel = nullptr;
    QLabel* version = nullptr;
    QHBoxLayout* horizontalLayout = nullptr;
    QLabel* buildLabel = nullptr;
    QLabel* build = nullptr;
    QLabel* copyright = nullptr;
    QLabel* licenseLabel = nullptr;
    QLabel* temVersion = nullptr;
    QLabel* email = nullptr;
    QLabel* submitIssueLabel = nullptr;
    QWidget* dataAnalyticsWidget = nullptr;
    QHBoxLayout* horizontalLayout_4 = nullptr;
    QHBoxLayout* horizontalLayout_3 = nullptr;
    QCheckBox* checkBoxToggleDataAnalyticsLogging = nullptr;
    QSpacerItem* horizontalSpacer_3 = nullptr;
    QPushButton* pushButtonDataAnalyticsLogAbout = nullptr;
    QSpacerItem* horizontalSpacer_2 = nullptr;
    QSpacerItem* verticalSpacer = nullptr;

    // Each label gets an object name, which is what style sheets, findChild and connectSlotsByName
    // go by.
    QLabel* label(QWidget* parent, const char* name)
    {
        auto* result = new QLabel(parent);
        result->setObjectName(QString::fromLatin1(name));
        return result;
    }

    void setupUi(QDialog* dialog)
    {
        if (dialog->objectName().isEmpty())
            dialog->setObjectName(QStringLiteral("AboutDialog"));
        dialog->setWindowModality(Qt::ApplicationModal);
        dialog->resize(650, 490);
        QSizePolicy fixed(QSizePolicy::Fixed, QSizePolicy::Fixed);
        fixed.setHorizontalStretch(0);
        fixed.setVerticalStretch(0);
        dialog->setSizePolicy(fixed);
        // Equal minimum and maximum sizes are what pins the dialog to 650 by 490; the size policy
        // alone only matters to a surrounding layout.
        dialog->setMinimumSize(650, 490);
        dialog->setMaximumSize(650, 490);
        dialog->setContextMenuPolicy(Qt::NoContextMenu);
        dialog->setSizeGripEnabled(false);

        // Constructed with the dialog as parent, this becomes its top layout. The layouts made
        // without a parent join the tree when they are added to another one.
        horizontalLayout_5 = new QHBoxLayout(dialog);
        horizontalLayout_5->setObjectName(QStringLiteral("horizontalLayout_5"));
        // Stands to the left of the text column and claims spare width there, which shifts the
        // column to the right.
        horizontalSpacer = new QSpacerItem(20, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
        horizontalLayout_5->addItem(horizontalSpacer);

        verticalLayout_3 = new QVBoxLayout();
        verticalLayout_3->setObjectName(QStringLiteral("verticalLayout_3"));
        verticalLayout_3->setSpacing(9);
        // The order is left, top, right, bottom: nothing on the left, 20 above the application
        // name, 9 on the other two sides.
        verticalLayout_3->setContentsMargins(0, 20, 9, 9);

        applicationName = label(dialog, "applicationName");
        QFont nameFont;
        nameFont.setPointSize(20);
        nameFont.setBold(true);
        nameFont.setWeight(75);
        applicationName->setFont(nameFont);
        verticalLayout_3->addWidget(applicationName);

        // Captions keep the width of their text, so the value label beside them takes the rest of
        // the row.
        const QSizePolicy captionPolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        horizontalLayout_2 = new QHBoxLayout();
        horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));
        versionLabel = label(dialog, "versionLabel");
        versionLabel->setSizePolicy(captionPolicy);
        versionLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
        horizontalLayout_2->addWidget(versionLabel);
        version = label(dialog, "version");
        version->setTextInteractionFlags(Qt::TextSelectableByMouse);
        horizontalLayout_2->addWidget(version);
        verticalLayout_3->addLayout(horizontalLayout_2);

        horizontalLayout = new QHBoxLayout();
        horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
        buildLabel = label(dialog, "buildLabel");
        buildLabel->setSizePolicy(captionPolicy);
        buildLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
        horizontalLayout->addWidget(buildLabel);
        build = label(dialog, "build");
        build->setTextInteractionFlags(Qt::TextSelectableByMouse);
        horizontalLayout->addWidget(build);
        verticalLayout_3->addLayout(horizontalLayout);

        copyright = label(dialog, "copyright");
        copyright->setSizePolicy(QSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum));
        copyright->setTextFormat(Qt::PlainText);
        copyright->setWordWrap(true);
        verticalLayout_3->addWidget(copyright);

        // Setting interaction flags replaces the label's defaults, so the two link flags must be
        // named along with text selection; with selection alone the links could not be activated.
        const Qt::TextInteractionFlags linkFlags =
            Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard;
        licenseLabel = label(dialog, "licenseLabel");
        // Must stay false: a label that opens links itself does not emit linkActivated, and the
        // constructor's connection to LicenseLinkClicked would never fire.
        licenseLabel->setOpenExternalLinks(false);
        verticalLayout_3->addWidget(licenseLabel);
        temVersion = label(dialog, "temVersion");
        temVersion->setOpenExternalLinks(true);
        temVersion->setTextInteractionFlags(linkFlags);
        verticalLayout_3->addWidget(temVersion);
        email = label(dialog, "email");
        email->setWordWrap(true);
        email->setOpenExternalLinks(true);
        email->setTextInteractionFlags(linkFlags);
        verticalLayout_3->addWidget(email);
        submitIssueLabel = label(dialog, "submitIssueLabel");
        submitIssueLabel->setWordWrap(true);
        submitIssueLabel->setOpenExternalLinks(true);
        submitIssueLabel->setTextInteractionFlags(linkFlags);
        verticalLayout_3->addWidget(submitIssueLabel);

        // Holds the check box and its help button, so the whole row is shown or hidden with one
        // call on this widget.
        dataAnalyticsWidget = new QWidget(dialog);
        dataAnalyticsWidget->setObjectName(QStringLiteral("dataAnalyticsWidget"));
        dataAnalyticsWidget->setMinimumSize(0, 0);
        horizontalLayout_4 = new QHBoxLayout(dataAnalyticsWidget);
        horizontalLayout_4->setObjectName(QStringLiteral("horizontalLayout_4"));
        horizontalLayout_4->setContentsMargins(0, 0, 0, 0);
        horizontalLayout_3 = new QHBoxLayout();
        horizontalLayout_3->setObjectName(QStringLiteral("horizontalLayout_3"));
        // A value of -1 leaves that side at its default; only the top margin is forced to 0.
        horizontalLayout_3->setContentsMargins(-1, 0, -1, -1);
        checkBoxToggleDataAnalyticsLogging = new QCheckBox(dataAnalyticsWidget);
        checkBoxToggleDataAnalyticsLogging->setObjectName(QStringLiteral("checkBoxToggleDataAnalyticsLogging"));
        // Checked before anyone outside can connect to the box, so this initial state reaches no
        // external handler; code that needs it has to read it.
        checkBoxToggleDataAnalyticsLogging->setChecked(true);
        horizontalLayout_3->addWidget(checkBoxToggleDataAnalyticsLogging);
        horizontalSpacer_3 = new QSpacerItem(20, 20, QSizePolicy::Fixed, QSizePolicy::Minimum);
        horizontalLayout_3->addItem(horizontalSpacer_3);
        pushButtonDataAnalyticsLogAbout = new QPushButton(dataAnalyticsWidget);
        pushButtonDataAnalyticsLogAbout->setObjectName(QStringLiteral("pushButtonDataAnalyticsLogAbout"));
        pushButtonDataAnalyticsLogAbout->setMinimumSize(20, 20);
        pushButtonDataAnalyticsLogAbout->setMaximumSize(20, 20);
        pushButtonDataAnalyticsLogAbout->setStyleSheet(QStringLiteral("background-color: transparent"));
        horizontalLayout_3->addWidget(pushButtonDataAnalyticsLogAbout);
        horizontalLayout_4->addLayout(horizontalLayout_3);
        horizontalSpacer_2 = new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
        horizontalLayout_4->addItem(horizontalSpacer_2);
        verticalLayout_3->addWidget(dataAnalyticsWidget);

        // Takes the spare height below the last row and so keeps the rows together at the top.
        verticalSpacer = new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding);
        verticalLayout_3->addItem(verticalSpacer);
        horizontalLayout_5->addLayout(verticalLayout_3);

        // The translation context is the literal "AboutDialog" and not the class name; translation
        // files have to list these texts under it.
        dialog->setWindowTitle(QCoreApplication::translate("AboutDialog", "About"));
        versionLabel->setText(QCoreApplication::translate("AboutDialog", "Version: "));
        buildLabel->setText(QCoreApplication::translate("AboutDialog", "Built:"));
        checkBoxToggleDataAnalyticsLogging->setText(QCoreApplication::translate("AboutDialog", "Enable usage log"));
        // Comes last because it matches slots by the object names set above. It runs within the
        // base class constructor, so slots that a derived class adds are not seen.
        QMetaObject::connectSlotsByName(dialog);
    }
};

AboutDialogBase::AboutDialogBase(QWidget* parent)
    : QDialog(parent, Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint), m_ui(new Form)
{
    // Has to come before the icon below is loaded from the resource path.
    qyrShellRegisterAboutResources();
    m_ui->setupUi(this);
    connect(m_ui->licenseLabel, &QLabel::linkActivated, this, &AboutDialogBase::LicenseLinkClicked);
    SetupLicenseLink();
    SetupTemVersionInfo();
    // The usage-log controls take the Vista look where that style exists; elsewhere they keep
    // the application style.
    if (QStyle* vista = QStyleFactory::create(QStringLiteral("WindowsVista"))) {
        // setStyle does not take ownership of a style, so the dialog becomes its parent and
        // deletes it. Both controls share this one instance.
        vista->setParent(this);
        m_ui->pushButtonDataAnalyticsLogAbout->setStyle(vista);
        m_ui->checkBoxToggleDataAnalyticsLogging->setStyle(vista);
    }
    m_ui->checkBoxToggleDataAnalyticsLogging->setStyleSheet(QStringLiteral("color: black"));
    m_ui->pushButtonDataAnalyticsLogAbout->setIcon(QIcon(QStringLiteral(":/image/QYR_QuestionMark")));
    // Stays hidden until a caller shows it through GetDataAnalysticsWidget.
    m_ui->dataAnalyticsWidget->hide();
}

AboutDialogBase::~AboutDialogBase()
{
    // The widgets are still alive at this point; the base class destructors delete them after this
    // body, so nothing that runs then may use m_ui.
    delete m_ui;
}

// Reads back what the label shows, so the result is empty until SetBuildDate has been called; the
// constructor does not fill it.
QString AboutDialogBase::CopyrightText() const
{
    return m_ui->copyright->text();
}

void AboutDialogBase::LicenseLinkClicked()
{
    // The credits file beside the executable, whatever the link's target says.
    const QString path = QCoreApplication::applicationDirPath() + QStringLiteral("/") + QStringLiteral("Credits.txt");
    // fromLocalFile turns the path into a proper file URL, also when the directory contains
    // spaces. The desktop's default program for the file then opens it, and the result is not
    // checked.
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void AboutDialogBase::SetTitle(const QString& title)
{
    setWindowTitle(title);
}

void AboutDialogBase::SetApplicationName(const QString& name)
{
    m_ui->applicationName->setText(name);
}

void AboutDialogBase::SetFullVersion(const QString& version)
{
    m_ui->version->setText(version);
}

void AboutDialogBase::SetBuildDate(const QString& buildDate)
{
    m_ui->build->setText(buildDate);
    SetupCopyright(buildDate);
}

void AboutDialogBase::SetEmail(const QString& email)
{
    // An empty address clears the label altogether, so no introductory sentence is left above a
    // link without a target.
    if (email.isEmpty()) {
        m_ui->email->setText(QString());
        return;
    }
    m_ui->email->setTextFormat(Qt::RichText);
    // Field width 0 means no padding, so the fill character has no effect and the address goes in
    // as it is.
    const QString visible = QStringLiteral("<span style='color:blue; text-decoration:underline'>%1</span>").arg(email, 0, QLatin1Char(' '));
    // The two-argument form fills both places in one pass: %1 takes the bare address for the link
    // target, %2 the blue underlined span. A percent sequence inside the address is therefore not
    // taken for a place to fill.
    m_ui->email->setText(QStringLiteral("For questions or suggestions, please contact us:<br>")
                         + QStringLiteral("<a href='mailto:%1'>%2</a>").arg(email, visible));
}

void AboutDialogBase::SetReportIssue(const QString& text)
{
    // The text goes in as given, and the label's format is left on automatic detection, so a
    // caller can pass markup with a link, which the label then opens itself.
    m_ui->submitIssueLabel->setText(text);
}

// The dialog keeps ownership of the button; callers may connect to it but must not delete it or
// use it after the dialog is gone. The same holds for the two getters below.
QPushButton* AboutDialogBase::GetAboutDataAnalyticsButton()
{
    return m_ui->pushButtonDataAnalyticsLogAbout;
}

QCheckBox* AboutDialogBase::GetDataAnalyticsCheckbox()
{
    return m_ui->checkBoxToggleDataAnalyticsLogging;
}

QWidget* AboutDialogBase::GetDataAnalysticsWidget()
{
    return m_ui->dataAnalyticsWidget;
}

void AboutDialogBase::SetupCopyright(const QString& buildDate)
{
    // The year is the first four characters of the build date (the whole text when shorter).
    QFile resource(QStringLiteral(":/info/Copyright"));
    QString line;
    if (resource.open(QIODevice::ReadOnly))
        line = QString::fromUtf8(resource.readAll());
    // A byte order mark does not count as white space, so trimmed() would leave it at the start of
    // the label.
    if (line.startsWith(QChar(0xFEFF)))
        line.remove(0, 1);
    // Trimming drops the line break at the end of the file, and arg puts the year in the
    // template's placeholder. The template is read afresh on each call, so a second build date
    // replaces the first year properly.
    m_ui->copyright->setText(line.trimmed().arg(buildDate.left(4)));
}

void AboutDialogBase::SetupLicenseLink()
{
    // The target only makes the text a link; the click handler ignores it, so changing it here
    // does not change which file opens.
    m_ui->licenseLabel->setText(QStringLiteral("<a href='Credits.txt'>") + QStringLiteral("<span style='color:blue'>")
                                + QStringLiteral("Additional License Information") + QStringLiteral("</span>")
                                + QStringLiteral("</a>"));
}

void AboutDialogBase::SetupTemVersionInfo()
{
    // arg is applied to the first piece alone, before the pieces are joined. The address is read
    // once, during construction, so a later change to it does not reach this label.
    m_ui->temVersion->setText(QStringLiteral("<a href='%1'>").arg(ShellConfiguration::ApplicationUpdatePage())
                              + QStringLiteral("<span style='color:blue'>") + QStringLiteral("ZIV Applications Update page")
                              + QStringLiteral("</span>") + QStringLiteral("</a>"));
}

} // namespace Qyr::Oskel::ShellLib
