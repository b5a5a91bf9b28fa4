// A theme directory's XML files ("theme.xml", "config.xml", "qpaletteMapping.xml"), read by the
// three theme readers the factory runs on them; the palette mapping gets the brushes and colours
// the configuration reader took from the same input. The readers report through their status
// only and must never raise.

#include "FuzzSupport.h"

#include "ThemeReaders.h"

#include <QGuiApplication>
#include <QPalette>

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // Fonts and colours need the application object; no display is needed.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QGuiApplication application(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::filesystem::path file = FuzzSupport::ScratchFolder() / "theme.xml";
    FuzzSupport::WriteInput(file, data, size);
    const QString path = QString::fromStdString(file.string());

    Ynk::ThemeInfoReader info(path);
    if (info.status() == 0)
        (void)info.name();
    Ynk::ThemeConfigReader config(path);
    (void)config.toThemeVariables();
    Ynk::PaletteMappingReader mapping(path, config.brushes(), config.colors(), QPalette());
    (void)mapping.palette();
    return 0;
}
