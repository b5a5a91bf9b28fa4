#pragma once
// Widget selector queries: name any widget of the running application by a style-sheet-like
// selector made of object names ("#w>#a>#b", "#p1 #ok", "QPushButton"), and find the objects a
// selector denotes. They read the widget tree only; UI thread.
//
// Syntax: blanks separate parts; ">" separates the steps of a part. The first step of a part
// matches at any depth below (descendant), further steps only direct children. A step is
// "Class#name" (either may be empty); more than one "#" in a step matches nothing. The alias
// "#null" denotes the null object.

#include "ShellLibExport.h"

#include <QList>
#include <QMap>
#include <QString>

class QObject;

namespace Qyr::Oskel::Utils {

struct SelectorStep {
    bool descendant = false;
    QString objectName;
    QString className;
};

// The process-wide alias table ("null" -> no object).
SHELLLIB_EXPORT const QMap<QString, QObject*>& SelectorAliases();
// "QSS Query failed."
SHELLLIB_EXPORT const QString& SelectorFailureText();

SHELLLIB_EXPORT QString GetFullSelector(QObject* object);
SHELLLIB_EXPORT QString GetShortestSelector(QObject* object);
SHELLLIB_EXPORT QList<QObject*> QuerySelector(const QString& selector);
SHELLLIB_EXPORT bool MatchesSelectorStep(QObject* object, const SelectorStep& step);
SHELLLIB_EXPORT void CollectSelectorMatches(QObject* object, const QList<SelectorStep>& steps, int depth,
                                            QList<QObject*>& result);

} // namespace Qyr::Oskel::Utils
