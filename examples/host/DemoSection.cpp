#include "DemoSection.h"

#include <win32text.h>

#include <cstdlib>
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

namespace {
std::vector<std::pair<std::string, std::function<int()>>>& ChildParts()
{
    static std::vector<std::pair<std::string, std::function<int()>>> parts;
    return parts;
}
} // namespace

RegisterChild::RegisterChild(std::string variable, std::function<int()> run)
{
    ChildParts().emplace_back(std::move(variable), std::move(run));
}

const std::function<int()>* ChildPart()
{
    for (const auto& [variable, run] : ChildParts())
        if (std::getenv(variable.c_str()))
            return &run;
    return nullptr;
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
