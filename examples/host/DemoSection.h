#pragma once

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace QyrHost {

struct Options {
    bool crash = false;              // --crash: end with a fault, to show the crash path
    bool keep = false;               // --keep: leave the run's folder and say where it is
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

// How long a section waits for what another thread delivers (a frame, an event, a state, a file):
// enough on a machine at load 30 beside full test runs, well short of the section's ctest
// deadline. Every such wait ends as soon as what it waits for holds, so the limit costs a passing
// run nothing.
inline constexpr std::chrono::seconds WaitLimit{60};

// Prints a heading and indented lines, so every section's output looks alike.
void Heading(const std::string& title);
void Line(const std::string& text);

// Wide text as UTF-8, for printing.
std::string Narrow(const std::wstring& text);

// A folder of the running section's own, made on first use and removed with everything in it
// when the section ends; a child part (RegisterChild) gets the folder of the section that
// started it. Write every file a section makes here (or below the temporary folder, which is the
// run's own too: see BeginRun), never beside the executable or under a fixed name.
const std::filesystem::path& ScratchFolder();

// A value as a check prints it: texts quoted, wide texts as UTF-8, enumerations by number.
template <class T>
std::string Show(const T& value)
{
    if constexpr (std::is_same_v<T, bool>)
        return value ? "true" : "false";
    else if constexpr (std::is_enum_v<T>)
        return std::to_string(static_cast<long long>(value));
    else if constexpr (std::is_convertible_v<const T&, std::wstring_view>)
        return "\"" + Narrow(std::wstring(std::wstring_view(value))) + "\"";
    else if constexpr (std::is_convertible_v<const T&, std::string_view>)
        return "\"" + std::string(std::string_view(value)) + "\"";
    else {
        std::ostringstream text;
        if constexpr (std::is_floating_point_v<T>)
            text.precision(12);
        text << value;
        return text.str();
    }
}

// The checks of one section: each compares a result with what the section knows it must be
// (from its own synthetic input or an independent computation). A check that holds prints
// nothing; one that fails prints what it checked, what it expected and what it got, and makes the
// section fail: main counts every failed check of the running section, so a section fails on a
// failed check even when it returns 0. Return Result() at the end of the section.
//
//     QyrHost::Checks check;
//     check.Equal("frames integrated", 20, series.Count());
//     check.Near("frame 3 drift x (pixels)", 4.0, shift.x, 0.25);
//     check.InRange("mean of the filtered image", 99.0, 101.0, mean);
//     check.That("the exported file exists", fs::exists(file), file.string());
//     return check.Result();
//
// Where a result cannot be known (a picture, a timing), check what can (a size, a count, a
// range) and say so in a comment beside the check.
class Checks {
public:
    // expected == got. The expected value decides the type both are compared in.
    template <class T>
    bool Equal(const std::string& what, const T& expected, const std::type_identity_t<T>& got)
    {
        return Record(expected == got, what, "expected " + Show(expected) + ", got " + Show(got));
    }
    bool Equal(const std::string& what, const std::string& expected, const std::string& got)
    {
        return Record(expected == got, what, "expected " + Show(expected) + ", got " + Show(got));
    }
    bool Equal(const std::string& what, const std::wstring& expected, const std::wstring& got)
    {
        return Record(expected == got, what, "expected " + Show(expected) + ", got " + Show(got));
    }
    // |expected - got| <= tolerance (a NaN never is).
    bool Near(const std::string& what, double expected, double got, double tolerance)
    {
        return Record(std::abs(expected - got) <= tolerance, what,
                      "expected " + Show(expected) + " within " + Show(tolerance) + ", got " + Show(got));
    }
    // low <= got <= high (a NaN never is).
    bool InRange(const std::string& what, double low, double high, double got)
    {
        return Record(got >= low && got <= high, what,
                      "expected " + Show(low) + " to " + Show(high) + ", got " + Show(got));
    }
    // A condition that has no single expected value; `got` says what was found instead.
    bool That(const std::string& what, bool holds, const std::string& got = "it does not hold")
    {
        return Record(holds, what, "got " + got);
    }

    int Failed() const { return failed_; }
    // 0 when every check held, 1 otherwise.
    int Result() const { return failed_ == 0 ? 0 : 1; }

private:
    bool Record(bool holds, const std::string& what, const std::string& detail);
    int failed_ = 0;
};

// The framework's side, used by main. A run gets a folder of its own below the temporary folder
// ("qyr-host-XXXXXX"), and while it runs TMPDIR, HOME, the XDG folders, the registry and the drive
// root point into it, as does the current folder: whatever a section writes lands there, never in
// the user's files or in a folder another run shares. EndRun removes it unless `keep`; a run that
// never gets there (killed at a deadline) leaves it to the next run, which removes it.
void BeginRun();
const std::filesystem::path& RunFolder();
// The run's folder stays after the process ends, however it ends (BeginRun removes the folders of
// runs that ended without removing theirs, but not this one).
void KeepRunFolder();
void EndRun(bool keep);
// Around each section: names the running section (its scratch folder and its checks) and, at the
// end, removes its scratch folder (unless `keep`: it stays in the run's folder) and returns the
// number of its checks that failed.
void BeginSection(const std::string& name);
int EndSection(bool keep);

} // namespace QyrHost
