// The example host drives the libraries the way an application would and prints what happens.
#include "DemoSection.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <iostream>

int main(int argc, char** argv)
{
    QyrHost::Options options;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--crash") == 0)
            options.crash = true;
        else
            options.args.emplace_back(argv[i]);
    }

    if (const auto* child = QyrHost::ChildPart())
        return (*child)();

    auto sections = QyrHost::Sections();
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
