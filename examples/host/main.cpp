// The example host drives the libraries the way an application would and prints what happens.
#include "DemoSection.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <iostream>
#include <set>
#include <string>

int main(int argc, char** argv)
{
    QyrHost::Options options;
    std::set<std::string> only;   // "--section <name>", repeatable: run just these sections
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--crash") == 0)
            options.crash = true;
        else if (std::strcmp(argv[i], "--section") == 0 && i + 1 < argc)
            only.insert(argv[++i]);
        else
            options.args.emplace_back(argv[i]);
    }

    if (const auto* child = QyrHost::ChildPart())
        return (*child)();

    auto sections = QyrHost::Sections();
    if (!only.empty())
        sections.erase(std::remove_if(sections.begin(), sections.end(), [&](const auto& s) { return only.count(s.name) == 0; }),
                       sections.end());
    std::stable_sort(sections.begin(), sections.end(),
                     [](const auto& a, const auto& b) { return a.order < b.order; });
    int failures = 0;
    for (const auto& section : sections) {
        try {
            if (section.run(options) != 0) {
                std::cout << "   [" << section.name << " failed]\n";
                ++failures;
            }
        } catch (const std::exception& e) {
            std::cout << "   [" << section.name << " failed: " << e.what() << "]\n";
            ++failures;
        }
    }
    std::cout << "\n" << sections.size() << " sections, " << failures << " failed\n";
    return failures == 0 ? 0 : 1;
}
