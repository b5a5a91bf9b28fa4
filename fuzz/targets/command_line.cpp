// The shell's command line, read by CommandLineParser as the application reads its arguments:
// the input is split at NUL bytes into arguments (UTF-8), the first being the program's name, and
// parsed with every option the shell knows. Failures are the parse result (Error), never an
// exception.

#include "FuzzSupport.h"

#include <CommandLineParser.h>
#include <Options/ApplicationOptions.h>

#include <QString>
#include <QStringList>

#include <algorithm>
#include <string>
#include <vector>

namespace CommandLineFuzz {

std::vector<Qyr::Oskel::ShellLib::ICommandLineParser::CommandLineOptionId> EveryOption()
{
    using Id = Qyr::Oskel::ShellLib::ICommandLineParser::CommandLineOptionId;
    std::vector<Id> ids;
    for (int id = 0; id <= 31; ++id)
        if (id != 15 && id != 26)   // not used
            ids.push_back(static_cast<Id>(id));
    return ids;
}

} // namespace CommandLineFuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text = FuzzSupport::AsText(data, size);
    QStringList arguments{QStringLiteral("qyr")};
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\0', start), text.size());
        arguments << QString::fromUtf8(text.data() + start, static_cast<int>(end - start));
        start = end + 1;
    }
    Qyr::Oskel::ShellLib::CommandLineParser parser(CommandLineFuzz::EveryOption());
    Qyr::Oskel::Common::ApplicationOptions options;
    (void)parser.Parse(options, arguments);
    return 0;
}
