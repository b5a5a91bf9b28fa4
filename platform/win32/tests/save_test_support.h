#pragma once
// What the save tests read and write around the helper: files' bytes and modes, a folder's names,
// and a whole save as a child process's work.

#include <win32save.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace SaveTestSupport {

inline std::string Read(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void Write(const std::string& file, const std::string& text)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
}

inline unsigned ModeOf(const std::string& file)
{
    struct stat st {};
    return ::lstat(file.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

inline std::set<std::string> Names(const std::filesystem::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// A save (or an append) of the file with the text, as a child's work: 0 when it succeeded, 10 + the
// errno of a save refused when it was made, 100 + the errno of a write or commit that failed.
inline int SaveText(const std::string& file, const std::string& text, bool append = false)
{
    Win32Save::SafeSave save(file, {.startWithTheEarlierContent = append});
    if (save.Error())
        return 10 + save.Error();
    if (const int error = save.Write(text))
        return 100 + error;
    if (const int error = save.Commit())
        return 100 + error;
    return 0;
}

} // namespace SaveTestSupport
