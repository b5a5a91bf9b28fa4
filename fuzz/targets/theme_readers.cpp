// A theme directory's XML files ("theme.xml", "config.xml", "qpaletteMapping.xml"), read by the
// three theme readers the factory runs on them; the palette mapping gets the brushes and colours
// the configuration reader took from the same input. The readers report through their status
// only and must never raise.

#include "FuzzSupport.h"

#include "ThemeReaders.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QPalette>

#include <cstdlib>

namespace ThemeFuzz {

void ReadAll(const std::uint8_t* data, std::size_t size)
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
}

} // namespace ThemeFuzz

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // Fonts and colours need the application object; no display is needed.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Kept to the end of the process: destroying it at exit after the fuzzer's statics would
    // report the platform plug-in's screens as leaks.
    static QGuiApplication* application = new QGuiApplication(*argc, *argv);
    (void)application;
    // A file past the limits is refused with a warning: millions of them would only slow the run.
    QLoggingCategory::setFilterRules(QStringLiteral("ynk.paletra.warning=false"));
    // The font library fills its caches at the first font a reader makes; that happens here, so
    // that the first input does not count it as a leak.
    const char warmUp[] = "<Config><Font><Family>DejaVu Sans</Family><Weight>Bold</Weight><SmallSize>8</SmallSize>"
                          "<BaseSize>9</BaseSize><MediumSize>11</MediumSize><LargeSize>14</LargeSize></Font></Config>";
    ThemeFuzz::ReadAll(reinterpret_cast<const std::uint8_t*>(warmUp), sizeof warmUp - 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ThemeFuzz::ReadAll(data, size);
    return 0;
}
