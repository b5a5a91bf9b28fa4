// The example host drives the libraries the way an application would and prints what happens.
#include "DemoSection.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <iostream>
#include <set>
#include <string>
#include <vector>

// Turns the command line into options and a filter, then runs the chosen sections one after
// another between BeginRun and EndRun. A section fails by throwing, by returning nonzero or by a
// failed check counted in EndSection, and the rest still run after it. The exit code is 0 when
// none failed, 1 when some did and 2 for an unknown section name.
int main(int argc, char** argv)
{
    QyrHost::Options options;
    std::set<std::string> only;   // "--section <name>", repeatable: run just these sections
    bool list = false;            // --list: print the sections' names, one a line, in run order
    // A "--section" with no name after it falls through to options.args and filters nothing.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--crash") == 0)
            options.crash = true;
        else if (std::strcmp(argv[i], "--keep") == 0)
            options.keep = true;
        else if (std::strcmp(argv[i], "--list") == 0)
            list = true;
        else if (std::strcmp(argv[i], "--section") == 0 && i + 1 < argc)
            only.insert(argv[++i]);
        else
            options.args.emplace_back(argv[i]);
    }

    // Must come before BeginRun: a process that has a child part runs just that and exits with its
    // result.
    if (const auto* child = QyrHost::ChildPart())
        return (*child)();

    auto sections = QyrHost::Sections();
    if (!only.empty())
        sections.erase(std::remove_if(sections.begin(), sections.end(), [&](const auto& s) { return only.count(s.name) == 0; }),
                       sections.end());
    // Stable, so sections of equal order keep the sequence Sections() gave them.
    std::stable_sort(sections.begin(), sections.end(),
                     [](const auto& a, const auto& b) { return a.order < b.order; });
    // The set drops repeated names, so asking for one known and one unknown name leaves 1 section
    // against 2 names and stops here, even with --list.
    if (!only.empty() && sections.size() != only.size()) {
        std::cerr << "unknown section name among those asked for\n";
        return 2;
    }
    if (list) {
        for (const auto& section : sections)
            std::cout << section.name << '\n';
        return 0;
    }
    QyrHost::BeginRun();
    if (options.crash) {
        // Done before any section runs, since a fault would end the process short of EndRun.
        QyrHost::KeepRunFolder();
        std::cout << "with --crash the run ends in a fault, so its files (the crash reports among them) stay in "
                  << QyrHost::RunFolder().string() << '\n';
    }
    std::vector<std::string> failed;
    for (const auto& section : sections) {
        QyrHost::BeginSection(section.name);
        int result = 0;
        bool threw = false;
        try {
            result = section.run(options);
        } catch (const std::exception& e) {
            std::cout << "   [" << section.name << " failed: " << e.what() << "]\n";
            threw = true;
        }
        // Reached after a caught exception too, so each BeginSection gets its EndSection.
        const int failedChecks = QyrHost::EndSection(options.keep);
        // A section that threw has already printed its failure line.
        if (!threw && (result != 0 || failedChecks > 0)) {
            std::cout << "   [" << section.name << " failed";
            if (failedChecks > 0)
                std::cout << ": " << failedChecks << " check" << (failedChecks == 1 ? "" : "s") << " did not hold";
            std::cout << "]\n";
        }
        if (threw || result != 0 || failedChecks > 0)
            failed.push_back(section.name);
    }
    QyrHost::EndRun(options.keep);
    // The last line names the sections that failed: a long run's own lines may be far above it.
    std::cout << "\n" << sections.size() << " sections, " << failed.size() << " failed";
    for (std::size_t i = 0; i < failed.size(); ++i)
        std::cout << (i == 0 ? ": " : ", ") << failed[i];
    std::cout << "\n";
    return failed.empty() ? 0 : 1;
}
