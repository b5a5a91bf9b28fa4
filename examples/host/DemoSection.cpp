#include "DemoSection.h"

#include <win32text.h>

#include <iostream>

namespace QyrHost {

std::vector<Section>& Sections()
{
    static std::vector<Section> sections;
    return sections;
}

RegisterSection::RegisterSection(int order, std::string name, std::function<int(const Options&)> run)
{
    Sections().push_back({order, std::move(name), std::move(run)});
}

void Heading(const std::string& title)
{
    std::cout << "\n== " << title << " ==\n";
}

void Line(const std::string& text)
{
    std::cout << "   " << text << '\n';
}

std::string Narrow(const std::wstring& text)
{
    return Win32Text::ToUtf8(text);
}

} // namespace QyrHost
