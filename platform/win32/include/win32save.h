#pragma once
// The save of one file that never destroys what was there: the writer writes beside the target
// under a temporary name, and only the whole, flushed file takes the target's name (rename over
// it). A failed save removes its temporary and leaves the target as it was; a crash leaves the
// target untouched and at most a temporary "<name>.saving-<process>-<n>" beside it.
//
// What the target is decides the form:
// - no file under the name: a new file (its permissions: the options' mode less the umask);
// - a regular file: it is replaced; the new file takes its permissions and (where the process
//   may) its owner. A file this process may not write (mode 0444, for example) is refused with
//   EACCES, the error the writer's own open would meet, and stays as it is;
// - a symbolic link: the save goes to the file it leads to (the link stays a link);
// - a device, pipe or socket (/dev/null, /dev/full): there is nothing to keep, so the writer writes
//   through the name itself (InPlace) and Commit only reports success;
// - a folder: EISDIR.
// The temporary's name fits whenever the target's does (at most 255 bytes: the target's name is
// shortened at a character boundary to make room for the tag). The temporary is made exclusively
// (O_EXCL) under a name of this save's own, which the writer may fill by a save of its own (one
// SafeSave nested in another); the target's name is never removed.
//
// Use: make the object, check Error(), write the file under Path() (the writer opens and
// truncates it as it would the target), close it (checking the close), then Commit(). An object
// that goes without a successful Commit removes its temporary. A writer whose bytes are at hand
// writes them with Write (or the whole save with SaveFile).
//
// A writer that appends to a file (a table that grows by rows) asks for the earlier content
// (Options::startWithTheEarlierContent): the temporary starts as a copy of the earlier file and the
// writer appends to it, so a failed append leaves the earlier file as it was, not cut inside a row.

#include <string>
#include <string_view>

namespace Win32Save {

class SafeSave {
public:
    // Where the tag goes in the temporary's name.
    enum class Tag {
        AfterTheName,         // "scan.ser.saving-4711-1": no reader takes it for a finished file
        BeforeTheExtension,   // "scan.saving-4711-1.tif": for writers that choose the format by the extension
    };
    struct Options {
        unsigned newFileMode = 0666;   // a new file's permissions, less the umask
        Tag tag = Tag::AfterTheName;
        // The temporary starts as a copy of the earlier file (a writer that appends); a new file
        // starts empty. The earlier file must be readable; a copy that does not fit fails the
        // save (Error()) and leaves nothing beside the target.
        bool startWithTheEarlierContent = false;
    };

    explicit SafeSave(std::string target);
    SafeSave(std::string target, Options options);
    ~SafeSave();
    SafeSave(SafeSave&& other) noexcept;
    SafeSave(const SafeSave&) = delete;
    SafeSave& operator=(const SafeSave&) = delete;
    SafeSave& operator=(SafeSave&&) = delete;

    // 0 when the save can go ahead; else the errno that refused it (EACCES for a target or a
    // folder that may not be written, ENOENT for a missing folder, EISDIR, ENAMETOOLONG, ...).
    int Error() const { return m_error; }
    const std::string& Target() const { return m_target; }
    // Where the writer writes: the temporary, or the target itself when InPlace().
    const std::string& Path() const { return m_path; }
    // The name leads to a device, pipe or socket: the writer writes through it, nothing is kept.
    bool InPlace() const { return m_inPlace; }
    // An earlier regular file lies under the name (and stays until Commit).
    bool ReplacesAFile() const { return m_replaces; }
    // The file made as the temporary still lies under its name (false after its folder was
    // removed).
    bool StillNamed() const;

    // Writes the bytes into the file under Path(): after what it holds (the earlier content, or
    // what was written before), or through the name itself when InPlace(). Every byte and the close
    // checked. 0 on success; else the errno, FailedStep() "write" or "close" and the temporary
    // removed (the target untouched).
    int Write(std::string_view bytes);

    // Makes the written file durable (fsync), gives it the earlier file's permissions and owner,
    // renames it over the target and makes the rename durable (fsync of the folder). 0 on
    // success; else the errno of the failed step, the temporary removed and the target untouched
    // (a target made read-only meanwhile is refused with EACCES). Called once.
    int Commit();
    // As Commit, but refuses (EEXIST) when a file has taken the target's name meanwhile: for
    // files that must never replace another (and for a partial file that may only take a free
    // name).
    int CommitIfNew();
    // What failed, for messages: "open" (the save was refused: Error()), "write" (the bytes or
    // the file could not be made durable), "close", "replace" (it could not take the place of the
    // earlier file, or that became read-only), "create" (it could not take a free name).
    const char* FailedStep() const { return m_failedStep; }
    // Removes the temporary; the target stays as it is. Also what the destructor does when no
    // Commit succeeded.
    void Discard() noexcept;

private:
    int Finish(bool replace);

    std::string m_target;
    std::string m_final;   // the file the target's name leads to (links followed)
    std::string m_path;
    int m_error = 0;
    bool m_inPlace = false;
    bool m_replaces = false;
    bool m_done = false;
    bool m_appends = false;
    const char* m_failedStep = "open";
    unsigned m_mode = 0;
    unsigned m_owner = 0;
    unsigned m_group = 0;
    unsigned long long m_device = 0;
    unsigned long long m_inode = 0;
};

// The temporary's file name for a file name (its last path element) and a tag such as
// ".saving-4711-1": at most 255 bytes, the name shortened at a UTF-8 character boundary to fit.
std::string TemporaryName(const std::string& fileName, const std::string& tag, SafeSave::Tag form);

// The system's text for an error number (EIO's for 0).
std::string Reason(int error);

// The whole save of a file whose bytes are at hand: SafeSave, Write, Commit. 0 on success; else
// the errno, `failedStep` (when given) telling what failed (see FailedStep), the target as it was.
int SaveFile(const std::string& target, std::string_view bytes, const SafeSave::Options& options = {},
             const char** failedStep = nullptr);

// "could not <step> it: <the system's reason>", the tail of a writer's message.
std::string Failure(const char* step, int error);

} // namespace Win32Save
