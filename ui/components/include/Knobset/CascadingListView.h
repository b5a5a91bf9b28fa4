/*
 * Panels form a doubly linked chain over one shared model, each showing the children of the item
 * selected in its parent. A selection travels down the chain: a panel emits currentItemChanged,
 * the next one takes the index as its root in updateContents(), and the view passes the current
 * item on through its own signal. Each panel sits in a container card, and the containers are
 * placed in a splitter. Visibility is decided by the view, not by the panels, because it depends
 * on the persistence setting and on the children found.
 */
#pragma once
// Column browsing of a tree-shaped item model: one list panel per depth level, each in a card whose
// header carries the panel's title; selecting an item fills the next panel with its children. An
// optional preview area on the right shows a widget of the caller's.

#include "Knobset/CardWidget.h"

#include <QListView>
#include <QPointer>
#include <QScrollArea>
#include <QStringList>

#include <memory>

class QAbstractItemModel;
class QAbstractItemDelegate;
class QSplitter;

namespace Ynk::Components {

// One column of the browser. It is a normal list view, so it shows a single level below its root
// index and leaves deeper levels to the child panel.
class KNOBSET_EXPORT CascadingListViewPanel : public QListView
{
    Q_OBJECT
public:
    CascadingListViewPanel(QAbstractItemModel* model, CascadingListViewPanel* parentPanel, QWidget* parent = nullptr);

    // Null for the first panel, just as getChildPanel() is null for the last; a walk along the
    // chain ends there.
    CascadingListViewPanel* getParentPanel() const { return m_parentPanel; }
    CascadingListViewPanel* getChildPanel() const { return m_childPanel; }

    // The width of ten capital W in the font: what a panel needs at least.
    static int getPreferredMininumWidth(QFont font);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void currentItemChanged(const QModelIndex& index);

protected slots:
    // The index belongs to the shared model. An invalid index stands for the model's top level in
    // Qt, so "nothing selected" in the parent must not be passed on as if it were an ordinary
    // item.
    void updateContents(const QModelIndex& rootIndex);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    // QListView relies on its own version to repaint the changed items, so an override has to call
    // it as well as announce the selection.
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;

private:
    // Lets the view link the panels and call reselect() without making either public.
    friend class CascadingListView;
    void reselect(const QModelIndex& index);

    // QPointer turns null when its object is destroyed, so model and neighbours may disappear in
    // any order. Test it before each use.
    QPointer<QAbstractItemModel> m_model;
    QPointer<CascadingListViewPanel> m_parentPanel;
    QPointer<CascadingListViewPanel> m_childPanel;
};

// Being a CardWidget, it brings the title header with it, so a panel's title is the card's title
// and is not stored in the panel.
class KNOBSET_EXPORT CascadingListViewPanelContainer : public CardWidget
{
    Q_OBJECT
public:
    explicit CascadingListViewPanelContainer(CascadingListViewPanel* panel, QWidget* parent = nullptr);

    CascadingListViewPanel* getPanel() const { return m_panel; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    // The panel can be destroyed before its card, which leaves null here; the size hints must
    // allow for that.
    QPointer<CascadingListViewPanel> m_panel;
};

class KNOBSET_EXPORT CascadingListViewPanelPreview : public QScrollArea
{
    Q_OBJECT
public:
    explicit CascadingListViewPanelPreview(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
};

class KNOBSET_EXPORT CascadingListView : public QWidget
{
    Q_OBJECT
    Q_CLASSINFO("package", "Knobset")
    Q_CLASSINFO("description",
                "<p>A <b>CascadingListView</b> browses a tree-shaped item model column by column: one list "
                "panel per depth level; selecting an item fills the next panel with its children.</p>"
                "<ul><li><i>persistentPanels</i> keeps every panel visible; otherwise a panel shows once its "
                "parent item has children.</li>"
                "<li><i>panelsTitles</i> and <i>panelsTitlesVisible</i> label the panels.</li>"
                "<li>The <i>previewPolicy</i> decides when the preview widget on the right shows.</li></ul>")
    Q_CLASSINFO("example",
                "#include&nbsp;&lt;Knobset/CascadingListView.h&gt;<br><br>"
                "auto*&nbsp;view&nbsp;=&nbsp;new&nbsp;Ynk::Components::CascadingListView(model,&nbsp;parent);<br>"
                "view-&gt;setPanelsTitles({\"Holder\",&nbsp;\"Grid\",&nbsp;\"Area\"});<br>"
                "view-&gt;setPanelsTitlesVisible(true);<br>"
                "view-&gt;setPreviewWidget(new&nbsp;QLabel(\"Preview\"));<br>")
    Q_PROPERTY(int numberOfPanels READ getNumberOfPanels)
    Q_PROPERTY(int numberOfVisiblePanels READ getNumberOfVisiblePanels)
    Q_PROPERTY(bool persistentPanels READ hasPersistentPanels WRITE setPersistentPanels NOTIFY persistentPanelsChanged)
    Q_PROPERTY(QStringList panelsTitles READ getPanelsTitles WRITE setPanelsTitles DESIGNABLE false)
    Q_PROPERTY(bool panelsTitlesVisible READ arePanelsTitlesVisible WRITE setPanelsTitlesVisible NOTIFY
                   panelsTitlesVisibleChanged)
    Q_PROPERTY(PreviewPolicy previewPolicy READ getPreviewPolicy WRITE setPreviewPolicy NOTIFY previewPolicyChanged)
public:
    // The on-demand policy is the one for which setPreviewVisible() matters; the other two fix the
    // answer whatever was requested.
    enum PreviewPolicy { PREVIEW_ALWAYS_SHOWN = 0, PREVIEW_ALWAYS_HIDDEN = 1, PREVIEW_SHOWN_ON_DEMAND = 2 };
    Q_ENUM(PreviewPolicy)

    explicit CascadingListView(QAbstractItemModel* model = nullptr, QWidget* parent = nullptr);
    // Declared here and defined where Form is complete, because unique_ptr cannot delete an
    // incomplete type. An inline default would not compile.
    ~CascadingListView() override;

    const QAbstractItemModel* getModel() const;
    void setModel(QAbstractItemModel* model);

    int getNumberOfPanels() const;
    // Can be lower than getNumberOfPanels(). With three levels, persistence off and a selected
    // second-level item without children, there are 3 panels and 2 are visible.
    int getNumberOfVisiblePanels() const;
    bool hasPersistentPanels() const { return m_persistentPanels; }
    QString getPanelTitle(int panelIndex) const;
    QStringList getPanelsTitles() const;
    bool arePanelsTitlesVisible() const { return m_panelsTitlesVisible; }
    PreviewPolicy getPreviewPolicy() const { return m_previewPolicy; }

    void setPreviewWidget(QWidget* widget);
    // Item views do not take ownership of a delegate, so the caller has to keep it alive for as
    // long as the panels use it.
    void setItemDelegate(QAbstractItemDelegate* delegate);
    void setItemDelegateForPanel(int panelIndex, QAbstractItemDelegate* delegate);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

public slots:
    void setPersistentPanels(bool persistent);
    void setPanelTitle(int panelIndex, const QString& title);
    void setPanelsTitles(const QStringList& titles);
    void setPanelsTitlesVisible(bool visible);
    void setPreviewPolicy(PreviewPolicy policy);
    void setPreviewVisible(bool visible);

signals:
    void persistentPanelsChanged(bool persistent);
    void panelsTitlesVisibleChanged(bool visible);
    void previewPolicyChanged(PreviewPolicy policy);
    // A QModelIndex is short-lived: use it in the slot, and store a QPersistentModelIndex if it
    // must survive changes to the model.
    void currentItemChanged(QModelIndex index);

protected slots:
    // A change to the model can alter its depth, and with it the number of panels needed, so more
    // than the item lists may have to be refreshed.
    void onModelUpdated();
    void onCurrentIndexChanged(QModelIndex index);
    void updatePanelsVisibility();

private:
    struct Form;
    void setupForm();
    void attachModel(QAbstractItemModel* model);

    std::unique_ptr<Form> m_form;
    // Not owned: the caller keeps the model alive, and the pointer becomes null if the model goes
    // first.
    QPointer<QAbstractItemModel> m_model;
    bool m_persistentPanels = true;
    bool m_panelsTitlesVisible = false;
    PreviewPolicy m_previewPolicy = PREVIEW_ALWAYS_SHOWN;
    // Kept separately from the policy, so a request to show the preview need not overwrite the
    // policy.
    bool m_previewVisible = false;
    // Position in the list is the depth level, so index 0 is the root column. The order must match
    // the chain of panels, since titles and delegates are addressed by that index.
    QList<CascadingListViewPanelContainer*> m_containers;
    QSplitter* m_panelsSplitter = nullptr;
};

} // namespace Ynk::Components
