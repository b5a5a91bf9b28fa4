// A Qt plug-in whose root object does not offer the module interface.

#include <QObject>
#include <QtPlugin>

class NoInterfaceModule : public QObject {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "Qyr.Test.Unrelated")
};

#include "NoInterfaceModule.moc"
