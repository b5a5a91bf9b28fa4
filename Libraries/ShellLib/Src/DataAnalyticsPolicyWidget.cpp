#include "DataAnalyticsPolicyWidget.h"

#include "Messages/LoggingOptions.h"
#include "StartupTables/StartupTables.h"
#include "Threading/Broadcasting.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSettings>
#include <QSpacerItem>
#include <QTextBrowser>
#include <QTextEdit>
#include <QVBoxLayout>

namespace Qyr::Oskel::ShellLib {

namespace DataAnalyticsPolicyDetail {

// The fixed usage-log notice under the terms.
const char* const UsageLogNotice =
    "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0//EN\" \"http://www.w3.org/TR/REC-html40/strict.dtd\">\n"
    "<html><head><meta name=\"qrichtext\" content=\"1\" /></head>"
    "<body style=\" font-family:'Arial'; font-size:8.25pt; font-weight:400; font-style:normal;\">\n"
    "<p align=\"center\" style=\" margin-top:0px; margin-bottom:0px;\"><span style=\" font-size:14.5pt; "
    "font-weight:600;\">USAGE LOG INFORMATION</span></p>\n"
    "<p style=\" margin-top:6px; margin-bottom:0px;\"><span style=\" font-size:9pt;\">This software includes a "
    "usage log that collects trend and usage-pattern data to help us improve the quality, reliability and "
    "performance of the software.</span></p>\n"
    "<p style=\" margin-top:6px; margin-bottom:0px;\"><span style=\" font-size:9pt;\">No proprietary data and no "
    "personal data are collected. We are committed to protecting your privacy: the process is safe, secure, "
    "fully anonymous and GDPR compliant.</span></p>\n"
    "<p style=\" margin-top:6px; margin-bottom:0px;\"><span style=\" font-size:9pt;\">More information can be "
    "found on our website.</span></p>\n"
    "<p style=\" margin-top:6px; margin-bottom:0px;\"><span style=\" font-size:9pt;\">Please scroll down and read "
    "the terms above.</span></p>\n"
    "<p style=\" margin-top:0px; margin-bottom:0px;\"><span style=\" font-size:9pt;\">Select \"I accept the "
    "license\" to continue.</span></p></body></html>";

} // namespace DataAnalyticsPolicyDetail

void Ui::EULADialog::setupUi(QDialog* dialog)
{
    if (dialog->objectName().isEmpty())
        dialog->setObjectName(QStringLiteral("EULADialog"));
    dialog->resize(543, 717);
    vboxLayout = new QVBoxLayout(dialog);
    vboxLayout->setObjectName(QStringLiteral("vboxLayout"));
    buttonGroup = new QGroupBox(dialog);
    buttonGroup->setObjectName(QStringLiteral("buttonGroup"));
    vboxLayout1 = new QVBoxLayout(buttonGroup);
    vboxLayout1->setObjectName(QStringLiteral("vboxLayout1"));
    vboxLayout1->setContentsMargins(9, 9, 9, 9);

    m_textBrowser = new QTextBrowser(buttonGroup);
    m_textBrowser->setObjectName(QStringLiteral("m_textBrowser"));
    vboxLayout1->addWidget(m_textBrowser, 5);

    m_line = new QFrame(buttonGroup);
    m_line->setObjectName(QStringLiteral("m_line"));
    QSizePolicy linePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    linePolicy.setVerticalStretch(1);
    m_line->setSizePolicy(linePolicy);
    m_line->setFrameShape(QFrame::HLine);
    m_line->setFrameShadow(QFrame::Plain);
    vboxLayout1->addWidget(m_line);

    m_usageLogTextEdit = new QTextEdit(buttonGroup);
    m_usageLogTextEdit->setObjectName(QStringLiteral("m_usageLogTextEdit"));
    QFont arial;
    arial.setFamily(QStringLiteral("Arial"));
    m_usageLogTextEdit->setFont(arial);
    m_usageLogTextEdit->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    m_usageLogTextEdit->setReadOnly(true);
    vboxLayout1->addWidget(m_usageLogTextEdit, 2);

    hboxLayout = new QHBoxLayout();
    hboxLayout->setObjectName(QStringLiteral("hboxLayout"));
    hboxLayout->setSpacing(6);
    hboxLayout->setContentsMargins(0, 0, 0, 0);
    hboxLayout->addItem(new QSpacerItem(231, 31, QSizePolicy::Expanding, QSizePolicy::Minimum));
    QFont nine;
    nine.setPointSize(9);
    m_acceptButton = new QRadioButton(buttonGroup);
    m_acceptButton->setObjectName(QStringLiteral("m_acceptButton"));
    m_acceptButton->setFont(nine);
    m_acceptButton->setEnabled(false);
    hboxLayout->addWidget(m_acceptButton);
    m_declineButton = new QRadioButton(buttonGroup);
    m_declineButton->setObjectName(QStringLiteral("m_declineButton"));
    m_declineButton->setFont(nine);
    m_declineButton->setEnabled(false);
    m_declineButton->setChecked(true);
    hboxLayout->addWidget(m_declineButton);
    vboxLayout1->addLayout(hboxLayout);

    vboxLayout->addWidget(buttonGroup);
    m_buttonBox = new QDialogButtonBox(dialog);
    m_buttonBox->setObjectName(QStringLiteral("m_buttonBox"));
    m_buttonBox->setOrientation(Qt::Horizontal);
    m_buttonBox->setStandardButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    vboxLayout->addWidget(m_buttonBox);

    retranslateUi(dialog);
}

void Ui::EULADialog::retranslateUi(QDialog* dialog)
{
    dialog->setWindowTitle(QCoreApplication::translate("EULADialog", "End User License Agreement"));
    buttonGroup->setTitle(QString());
    m_usageLogTextEdit->setHtml(QCoreApplication::translate("EULADialog", DataAnalyticsPolicyDetail::UsageLogNotice));
    m_acceptButton->setText(QCoreApplication::translate("EULADialog", "I accept the license"));
    m_declineButton->setText(QCoreApplication::translate("EULADialog", "I don't accept the license"));
}

DataAnalyticsPolicyWidget::DataAnalyticsPolicyWidget(QWidget* parent) : QDialog(parent), m_ui(new Ui::EULADialog)
{
    setWindowTitle(tr("End User License Agreement"));
    m_ui->setupUi(this);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint);
    setWindowModality(Qt::ApplicationModal);

    QFile terms(QStringLiteral(":/info/DataAnalyticsEula"));
    if (terms.open(QIODevice::ReadOnly))
        m_ui->m_textBrowser->setHtml(QString::fromLatin1(terms.readAll()));

    connect(m_ui->m_textBrowser->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &DataAnalyticsPolicyWidget::EnableRadioButtons);
    QPushButton* exitButton = m_ui->m_buttonBox->button(QDialogButtonBox::Cancel);
    QPushButton* okButton = m_ui->m_buttonBox->button(QDialogButtonBox::Ok);
    exitButton->setText(tr("Exit"));
    okButton->setEnabled(false);
    connect(m_ui->m_acceptButton, &QRadioButton::toggled, this, &DataAnalyticsPolicyWidget::EnableOKButton);
    connect(exitButton, &QPushButton::clicked, this, &DataAnalyticsPolicyWidget::OnPushButtonExitClicked);
    connect(okButton, &QPushButton::clicked, this, &DataAnalyticsPolicyWidget::OnPushButtonOKClicked);
}

DataAnalyticsPolicyWidget::~DataAnalyticsPolicyWidget()
{
    delete m_ui;
}

void DataAnalyticsPolicyWidget::EnableRadioButtons(int value)
{
    if (value == m_ui->m_textBrowser->verticalScrollBar()->maximum())
    {
        m_ui->m_acceptButton->setEnabled(true);
        m_ui->m_declineButton->setEnabled(true);
    }
}

void DataAnalyticsPolicyWidget::EnableOKButton(bool checked)
{
    m_ui->m_buttonBox->button(QDialogButtonBox::Ok)->setEnabled(checked);
}

void DataAnalyticsPolicyWidget::OnPushButtonExitClicked()
{
    QSettings settings;
    settings.setValue(::Qyr::Oskel::SettingsKeys::DataAnalyticsPolicyShow, true);
    QCoreApplication::exit(0);
}

void DataAnalyticsPolicyWidget::OnPushButtonOKClicked()
{
    {
        QSettings settings;
        settings.setValue(::Qyr::Oskel::SettingsKeys::DataAnalyticsPolicyShow, false);
        settings.setValue(::Qyr::Oskel::SettingsKeys::DataAnalyticsUserLogAuthorization, true);
    }
    Broadcasting::Transmitter<UiMessages::LoggingOptions>::Broadcast(UiMessages::LoggingOptions{true});
    close();
}

} // namespace Qyr::Oskel::ShellLib
