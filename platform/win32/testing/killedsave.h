#pragma once
// A colleague's save of a file that writes the new content over the earlier file in place (as on
// a share that cannot say what a file carries) and whose process is killed midway: what the
// readers of files that saves write meet in a shared folder. The save runs in a child process,
// which the kernel kills (SIGXFSZ) when the write in place crosses the byte given.

#include "filefaults.h"

#include <win32save.h>

#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Win32Testing {

// A row of the readers' tests of a killed save: where the save was killed (percent of the later
// content written over the file) and whether the reader may write the file (and so put its earlier
// content back).
struct KilledSaveRow {
    int percent;
    bool mayWrite;
};

// The rows: killed at 10, 50 and 90 %, and at 50 % for a reader who may not write the file. With
// QYR_WIDER_RUN=1 in the environment (the wider run outside ctest,
// platform/instrument-server/tests/wider_killed_saves.sh): every percent from 1 to 99, both
// ways, whose cut lies past what the save writes before it writes over the file (the copy of the
// earlier content, `earlierSize` bytes, and its mark, well under 1 KiB), so that the file is torn.
inline std::vector<KilledSaveRow> KilledSaveRows(std::size_t earlierSize, std::size_t laterSize)
{
    const char* wider = std::getenv("QYR_WIDER_RUN");
    if (!wider || std::string(wider) != "1")
        return {{10, true}, {50, true}, {90, true}, {50, false}};
    std::vector<KilledSaveRow> rows;
    for (int percent = 1; percent < 100; ++percent) {
        if (laterSize * static_cast<std::size_t>(percent) / 100 <= earlierSize + 1024)
            continue;
        rows.push_back({percent, true});
        rows.push_back({percent, false});
    }
    return rows;
}

// The file's bytes as they lie on the disk now.
inline std::string BytesOf(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Saves `later` over the regular file `file` in place in a child process that is killed when
// `cut` bytes of the file are written (`cut` must exceed the earlier file's size, which the save
// copies beside it first, and be less than the later content's). True when the child was killed
// in its write, so that the file is torn and the save's mark and copy lie beside it.
inline bool KillASaveInPlace(const std::filesystem::path& file, const std::string& later, std::size_t cut)
{
    const pid_t child = ::fork();
    if (child == 0) {
        Win32Test::AnswerAsAShare(file.parent_path().string(), {.attributesUnsupported = true, .groupChangesRefused = false, .refusedAttribute = {}});
        Win32Save::SafeSave save(file.string());
        if (save.Error() || save.Write(later) != 0)
            ::_exit(1);
        const rlimit limit{static_cast<rlim_t>(cut), static_cast<rlim_t>(cut)};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        std::signal(SIGXFSZ, SIG_DFL);
        ::_exit(save.Commit() == 0 ? 2 : 3);
    }
    const auto status = WaitForChild(child);
    return status && WIFSIGNALED(*status) && WTERMSIG(*status) == SIGXFSZ;
}

} // namespace Win32Testing
