#pragma once
// The editor factories and the tree browser. The browser shows properties as rows of a tree
// (name and value columns, sub-properties as children); a row of an editable property whose
// manager has a factory gets that factory's editor, which writes to the manager, so the manager's
// `valueChanged` fires.

#include "PropertyBrowser/QtPropertyManagers.h"

#include <QList>
#include <QMap>
#include <QWidget>

class QTreeWidget;
class QTreeWidgetItem;
class QtTreePropertyBrowser;

class PROPERTYBROWSER_EXPORT QtAbstractEditorFactoryBase : public QObject {
    Q_OBJECT
public:
    explicit QtAbstractEditorFactoryBase(QObject* parent = nullptr);
    ~QtAbstractEditorFactoryBase() override;
    // Whether the factory makes editors for that manager's properties.
    virtual bool handles(const QtAbstractPropertyManager* manager) const = 0;
    // An editor of the property (null when the factory does not handle its manager).
    virtual QWidget* createEditor(QtProperty* property, QWidget* parent) = 0;
};

class PROPERTYBROWSER_EXPORT QtDoubleSpinBoxFactory : public QtAbstractEditorFactoryBase {
    Q_OBJECT
public:
    explicit QtDoubleSpinBoxFactory(QObject* parent = nullptr);
    ~QtDoubleSpinBoxFactory() override;
    bool handles(const QtAbstractPropertyManager* manager) const override;
    QWidget* createEditor(QtProperty* property, QWidget* parent) override;
};

class PROPERTYBROWSER_EXPORT QtSpinBoxFactory : public QtAbstractEditorFactoryBase {
    Q_OBJECT
public:
    explicit QtSpinBoxFactory(QObject* parent = nullptr);
    ~QtSpinBoxFactory() override;
    bool handles(const QtAbstractPropertyManager* manager) const override;
    QWidget* createEditor(QtProperty* property, QWidget* parent) override;
};

class PROPERTYBROWSER_EXPORT QtCheckBoxFactory : public QtAbstractEditorFactoryBase {
    Q_OBJECT
public:
    explicit QtCheckBoxFactory(QObject* parent = nullptr);
    ~QtCheckBoxFactory() override;
    bool handles(const QtAbstractPropertyManager* manager) const override;
    QWidget* createEditor(QtProperty* property, QWidget* parent) override;
};

class PROPERTYBROWSER_EXPORT QtLineEditFactory : public QtAbstractEditorFactoryBase {
    Q_OBJECT
public:
    explicit QtLineEditFactory(QObject* parent = nullptr);
    ~QtLineEditFactory() override;
    bool handles(const QtAbstractPropertyManager* manager) const override;
    QWidget* createEditor(QtProperty* property, QWidget* parent) override;
};

class PROPERTYBROWSER_EXPORT QtEnumEditorFactory : public QtAbstractEditorFactoryBase {
    Q_OBJECT
public:
    explicit QtEnumEditorFactory(QObject* parent = nullptr);
    ~QtEnumEditorFactory() override;
    bool handles(const QtAbstractPropertyManager* manager) const override;
    QWidget* createEditor(QtProperty* property, QWidget* parent) override;
};

// One row of the browser: a property where it is shown.
class PROPERTYBROWSER_EXPORT QtBrowserItem {
public:
    QtProperty* property() const { return m_property; }
    QtBrowserItem* parent() const { return m_parent; }
    QList<QtBrowserItem*> children() const { return m_children; }
    QtTreePropertyBrowser* browser() const { return m_browser; }

private:
    friend class QtTreePropertyBrowser;
    QtBrowserItem(QtTreePropertyBrowser* browser, QtProperty* property, QtBrowserItem* parent)
        : m_browser(browser), m_property(property), m_parent(parent)
    {
    }
    QtTreePropertyBrowser* m_browser;
    QtProperty* m_property;
    QtBrowserItem* m_parent;
    QList<QtBrowserItem*> m_children;
    QTreeWidgetItem* m_treeItem = nullptr;
};

class PROPERTYBROWSER_EXPORT QtTreePropertyBrowser : public QWidget {
    Q_OBJECT
public:
    enum ResizeMode { Interactive, Stretch, Fixed, ResizeToContents };

    explicit QtTreePropertyBrowser(QWidget* parent = nullptr);
    ~QtTreePropertyBrowser() override;

    // Shows the property as a top-level row (with its sub-properties as children).
    QtBrowserItem* addProperty(QtProperty* property);
    void removeProperty(QtProperty* property);
    QList<QtBrowserItem*> topLevelItems() const;
    QList<QtProperty*> properties() const;
    // The top-level row of the property, or null.
    QtBrowserItem* topLevelItem(QtProperty* property) const;
    void clear();

    bool isExpanded(QtBrowserItem* item) const;
    void setExpanded(QtBrowserItem* item, bool expanded);

    void setFactoryForManager(QtAbstractPropertyManager* manager, QtAbstractEditorFactoryBase* factory);
    void unsetFactoryForManager(QtAbstractPropertyManager* manager);
    QtAbstractEditorFactoryBase* factoryForManager(const QtAbstractPropertyManager* manager) const;

    // Opens the row's editor in its value column; null when the property is not editable or its
    // manager has no factory. One editor is open at a time.
    QWidget* editItem(QtBrowserItem* item);
    QWidget* currentEditor() const;

    bool propertiesWithoutValueMarked() const;
    void setPropertiesWithoutValueMarked(bool mark);
    bool rootIsDecorated() const;
    void setRootIsDecorated(bool decorated);
    bool alternatingRowColors() const;
    void setAlternatingRowColors(bool alternate);
    ResizeMode resizeMode() const;
    void setResizeMode(ResizeMode mode);
    int splitterPosition() const;
    void setSplitterPosition(int position);

    // The tree underneath (for looks and tests).
    QTreeWidget* treeWidget() const;

private:
    QtBrowserItem* makeItem(QtProperty* property, QtBrowserItem* parent);
    void deleteItem(QtBrowserItem* item);
    void refresh(QtProperty* property);
    void refreshItem(QtBrowserItem* item);
    void refreshSubtree(QtBrowserItem* item);
    void watchManager(QtAbstractPropertyManager* manager);
    void propertyGone(QtProperty* property);
    void closeEditor();

    QTreeWidget* m_tree;
    QList<QtBrowserItem*> m_topLevel;
    QMap<QtProperty*, QList<QtBrowserItem*>> m_itemsOf;
    QMap<QTreeWidgetItem*, QtBrowserItem*> m_itemOfTree;
    QMap<const QtAbstractPropertyManager*, QtAbstractEditorFactoryBase*> m_factories;
    QList<QtAbstractPropertyManager*> m_watched;
    QWidget* m_editor = nullptr;
    QtBrowserItem* m_editedItem = nullptr;
    bool m_markWithoutValue = false;
    ResizeMode m_resizeMode = Stretch;
};
