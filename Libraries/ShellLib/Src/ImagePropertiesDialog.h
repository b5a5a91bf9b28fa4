#pragma once
// The pop-up that shows an image's metadata (rich text, one "Metadata" tab) and copies all of it,
// or the selection, to the clipboard as HTML and plain text. It is the view end of the image
// properties binding: the model side sends the HTML and asks it to show itself; the dialog calls
// nothing on the model. It closes when the focus leaves it and is dragged by its tab bar.

#include "ShellLibExport.h"

#include "Presenter/Presenter.h"
#include "presenters/BindingTables.h"

#include <QFrame>
#include <QPoint>
#include <QPointF>
#include <QString>

class QHBoxLayout;
class QTextEdit;
class QVBoxLayout;

namespace Qyr::Oskel::Widgets {
class TabWidget;
}

namespace Qyr::Oskel::Model {
// What the image properties model offers the view (nothing: the view calls nothing).
class SHELLLIB_EXPORT IImageProperties {
public:
    virtual ~IImageProperties();
};
} // namespace Qyr::Oskel::Model

namespace Qyr::Oskel::View {
// What the model side calls on the dialog.
class SHELLLIB_EXPORT IImageProperties {
public:
    virtual ~IImageProperties();
    virtual void ImagePropertiesUpdated(const QString& html) = 0;
    // Shows the dialog by the mouse cursor; the point is not used.
    virtual void Show(const QPoint& point) = 0;
};
} // namespace Qyr::Oskel::View

QYR_DECLARE_TRAIT_TABLE(Qyr::Oskel::Model::IImageProperties);
QYR_DECLARE_TRAIT_TABLE(Qyr::Oskel::View::IImageProperties);

namespace Qyr::Oskel::Presenter {

using ImagePropertiesModel = Threading::ModelSource<Model::IImageProperties>;

// The model side's calls, carried to the dialog on the GUI thread.
class SHELLLIB_EXPORT ImagePropertiesView : public Threading::ViewSource<View::IImageProperties> {
public:
    void ImagePropertiesUpdated(const QString& html);
    void Show(const QPoint& point);
};

class SHELLLIB_EXPORT ImageProperties : public Threading::Presenter<ImagePropertiesModel, ImagePropertiesView> {};

} // namespace Qyr::Oskel::Presenter

namespace Qyr::Oskel::ShellLib {

namespace Ui {
// The form "ImagePropertiesDialog".
struct ImagePropertiesDialog {
    QHBoxLayout* horizontalLayout = nullptr;
    Widgets::TabWidget* tabWidget = nullptr;
    QWidget* metadataTab = nullptr;
    QVBoxLayout* verticalLayout = nullptr;
    QTextEdit* textMetadata = nullptr;

    void setupUi(QFrame* dialog);
    void retranslateUi(QFrame* dialog);
};
} // namespace Ui

class SHELLLIB_EXPORT ImagePropertiesDialog
    : public QFrame
    , public Threading::View<View::IImageProperties, Presenter::ImageProperties> {
    Q_OBJECT

public:
    ImagePropertiesDialog();
    explicit ImagePropertiesDialog(QWidget* parent);
    ~ImagePropertiesDialog() override;

    void ImagePropertiesUpdated(const QString& html) override;
    void Show(const QPoint& point) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private slots:
    void ShowContextMenu(const QPoint& pos);

private:
    void CopyToClipBoard(bool checked);

    QPointF m_dragStart;
    QPoint m_pressPosition;
    Ui::ImagePropertiesDialog* m_ui;
    Threading::ViewAttachment* m_attachment = nullptr;
};

} // namespace Qyr::Oskel::ShellLib
