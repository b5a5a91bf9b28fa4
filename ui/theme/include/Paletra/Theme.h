#pragma once
// A theme directory and its application to the running application.

#include "Paletra/PaletraExport.h"

#include <QString>

#include <memory>

class QApplication;

namespace Ynk {

class ThemeInfoReader;

class PALETRA_EXPORT Theme
{
public:
    virtual ~Theme();
    virtual QString getName() = 0;
    virtual void apply(QApplication* application) = 0;
};

class PALETRA_EXPORT BaseTheme : public Theme
{
public:
    // Reads the directory's theme.xml at once.
    explicit BaseTheme(const QString& directoryPath);
    ~BaseTheme() override;

    QString getName() override;
    void apply(QApplication* application) override;

private:
    QString directoryPath;
    std::unique_ptr<ThemeInfoReader> infoReader;
};

} // namespace Ynk
