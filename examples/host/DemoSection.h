#pragma once

#include <functional>
#include <string>
#include <vector>

namespace QyrHost {

struct Options {
    bool crash = false;              // --crash: end with a fault, to show the crash path
    std::vector<std::string> args;   // everything else on the command line
};

// One area of the demonstration. Sections run in ascending `order`.
struct Section {
    int order;
    std::string name;
    std::function<int(const Options&)> run;   // returns 0 on success
};

std::vector<Section>& Sections();

struct RegisterSection {
    RegisterSection(int order, std::string name, std::function<int(const Options&)> run);
};

// A section's part that runs in a child process: the host started with the environment variable
// `variable` set runs that part alone and exits with its result (see main).
struct RegisterChild {
    RegisterChild(std::string variable, std::function<int()> run);
};
// The registered child part whose variable is set, or null.
const std::function<int()>* ChildPart();

// Prints a heading and indented lines, so every section's output looks alike.
void Heading(const std::string& title);
void Line(const std::string& text);

// Wide text as UTF-8, for printing.
std::string Narrow(const std::wstring& text);

} // namespace QyrHost
