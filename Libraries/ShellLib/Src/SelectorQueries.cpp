#include "SelectorQueries.h"

#include <QApplication>
#include <QObject>
#include <QRegularExpression>
#include <QWidget>

namespace Qyr::Oskel::Utils {

const QMap<QString, QObject*>& SelectorAliases()
{
    static const QMap<QString, QObject*> aliases{{QStringLiteral("null"), nullptr}};
    return aliases;
}

const QString& SelectorFailureText()
{
    static const QString text = QStringLiteral("QSS Query failed.");
    return text;
}

namespace detail {
// Parses a selector into steps; false when a step has more than one "#".
bool parseSelectorSteps(const QString& selector, QList<SelectorStep>& steps)
{
    const QStringList parts = selector.trimmed().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        const QStringList stepTexts = part.split(QLatin1Char('>'));
        for (int i = 0; i < stepTexts.size(); ++i) {
            const QStringList pieces = stepTexts[i].split(QLatin1Char('#'));
            if (pieces.size() > 2)
                return false;
            SelectorStep step;
            step.descendant = i == 0;
            step.className = pieces[0];
            if (pieces.size() == 2)
                step.objectName = pieces[1];
            steps.append(step);
        }
    }
    return true;
}

QObject* topLevelOf(QObject* object)
{
    while (object->parent() != nullptr)
        object = object->parent();
    return object;
}

int countNamed(QObject* root, const QString& name)
{
    return root->findChildren<QObject*>(name).size();
}
} // namespace detail

bool MatchesSelectorStep(QObject* object, const SelectorStep& step)
{
    if (!step.className.isEmpty() && !object->inherits(step.className.toUtf8().constData()))
        return false;
    if (!step.objectName.isEmpty() && step.objectName != object->objectName())
        return false;
    return true;
}

void CollectSelectorMatches(QObject* object, const QList<SelectorStep>& steps, int depth, QList<QObject*>& result)
{
    if (depth == steps.size()) {
        if (object != nullptr)
            result.append(object);
        return;
    }
    if (object == nullptr) {
        const auto& aliases = SelectorAliases();
        const auto alias = aliases.find(steps[0].objectName);
        if (alias != aliases.end()) {
            result.append(alias.value());
            return;
        }
        for (QWidget* widget : QApplication::allWidgets())
            if (MatchesSelectorStep(widget, steps[0]))
                CollectSelectorMatches(widget, steps, 1, result);
        return;
    }
    const SelectorStep& step = steps[depth];
    if (!step.descendant) {
        for (QObject* child : object->children())
            if (MatchesSelectorStep(child, step))
                CollectSelectorMatches(child, steps, depth + 1, result);
        return;
    }
    for (QObject* found : object->findChildren<QObject*>(step.objectName))
        if (MatchesSelectorStep(found, step))
            CollectSelectorMatches(found, steps, depth + 1, result);
}

QList<QObject*> QuerySelector(const QString& selector)
{
    QList<SelectorStep> steps;
    if (!detail::parseSelectorSteps(selector, steps) || steps.isEmpty())
        return {};
    QList<QObject*> result;
    const auto& aliases = SelectorAliases();
    const auto alias = aliases.find(steps[0].objectName);
    if (alias != aliases.end()) {
        result.append(alias.value());
        return result;
    }
    for (QWidget* widget : QApplication::allWidgets())
        if (MatchesSelectorStep(widget, steps[0]))
            CollectSelectorMatches(widget, steps, 1, result);
    return result;
}

QString GetFullSelector(QObject* object)
{
    if (object == nullptr)
        return SelectorFailureText();
    QString text;
    for (QObject* current = object; current != nullptr; current = current->parent()) {
        text.prepend(QStringLiteral("#") + current->objectName());
        if (current->parent() != nullptr)
            text.prepend(QLatin1Char('>'));
    }
    return text;
}

QString GetShortestSelector(QObject* object)
{
    const auto& aliases = SelectorAliases();
    for (auto it = aliases.begin(); it != aliases.end(); ++it)
        if (it.value() == object)
            return QStringLiteral("#") + it.key();
    if (object == nullptr)
        return SelectorFailureText();
    QObject* root = detail::topLevelOf(object);
    const QString name = object->objectName();
    if (object == root)
        return QStringLiteral("#") + name;
    if (detail::countNamed(root, name) == 1)
        return QStringLiteral("#") + name;
    for (QObject* ancestor = object->parent(); ancestor != nullptr && ancestor != root; ancestor = ancestor->parent()) {
        if (detail::countNamed(root, ancestor->objectName()) != 1 || detail::countNamed(ancestor, name) != 1)
            continue;
        const QString candidate = QStringLiteral("#") + ancestor->objectName() + QStringLiteral(" #") + name;
        if (QuerySelector(candidate).size() == 1)
            return candidate;
    }
    return SelectorFailureText();
}

} // namespace Qyr::Oskel::Utils
