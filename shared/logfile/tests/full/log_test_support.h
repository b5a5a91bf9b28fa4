#pragma once
// Scratch folders, a private registry root, file reading and child processes for the tests.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <win32testing.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace LogTests {

using Win32Testing::ScratchFolder;
// Points QYR_REGISTRY_ROOT (inherited by child processes) at a fresh folder.
using Win32Testing::ScopedRegistryRoot;

// Test paths are ASCII: widened byte by byte.
inline std::wstring Wide(const std::string& s)
{
    return std::wstring(s.begin(), s.end());
}

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Lines without their "\r\n".
inline std::vector<std::string> ReadLines(const std::string& path)
{
    std::vector<std::string> lines;
    std::string content = ReadFile(path);
    std::size_t start = 0;
    while (start < content.size()) {
        auto end = content.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(content.substr(start));
            break;
        }
        lines.push_back(content.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

struct ChildResult {
    int exitCode = -1;
    std::string output;
};

// Starts the test child with `args`, its standard output going to `outputFile`.
inline pid_t StartChild(const std::vector<std::string>& args, const std::string& outputFile)
{
    std::vector<std::string> all{QYR_LOGFILE_TEST_CHILD};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    if (posix_spawn(&pid, all[0].c_str(), &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

inline int WaitChild(pid_t pid)
{
    int status = 0;
    if (pid <= 0 || waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

inline ChildResult RunChild(const std::vector<std::string>& args)
{
    ScratchFolder scratch;
    std::string out = scratch / "out.txt";
    ChildResult result;
    result.exitCode = WaitChild(StartChild(args, out));
    result.output = ReadFile(out);
    return result;
}

} // namespace LogTests
