#pragma once
// The save of one file that never destroys what was there: the writer writes beside the target
// under a temporary name, and only the whole, flushed file takes the target's name (rename over
// it). A failed save removes its temporary and leaves the target as it was; a crash leaves the
// target untouched and at most a temporary "<name>.saving-<process>-<n>-<mark>" beside it (the
// mark: eight hexadecimal digits that follow from the numbers, which a user's own file named like
// it does not carry), which the next save of the name removes once that process no longer runs
// (unless the writer keeps such leftovers for recovery: Options::leftovers).
//
// What the target is decides the form:
// - no file under the name: a new file (its permissions: the options' mode less the umask);
// - a regular file: it is replaced; the new file takes its owner, group, permissions, access list
//   and other extended attributes. Where the new file cannot take them all (another user's file,
//   whose owner only root may give), cannot take its place (a file of another user in a sticky
//   folder) or may carry what the saver cannot see (a share that answers ENOTSUP for attributes,
//   NFS and SMB with lists of their own, trusted.* hidden from an unprivileged saver where the file
//   system cannot tell that the file has none), the commit writes the new content over the earlier
//   file in place instead (marking the file beside it while it does, see PrepareToRead), keeping a
//   copy of the earlier content beside it ("<name>.earlier-<process>-<n>-<mark>") until the write
//   is whole: a failed write puts it back, and so does the next save of the name after a crash.
//   A file this process may not write (mode 0444, for example) is refused with EACCES, the error
//   the writer's own open would meet, and stays as it is; so is a file that would have to be
//   written in place but that this process may not read (no copy could be kept), with EACCES and
//   the step "keep the owner's access to";
// - a symbolic link: the save goes to the file it leads to (the link stays a link);
// - a device, pipe or socket (/dev/null, /dev/full): there is nothing to keep, so the writer writes
//   through the name itself (InPlace) and Commit only reports success; so too for a temporary that
//   another save of this process is writing now (a writer that saves into the file a save of its
//   caller is writing), which that save makes durable and puts in place;
// - a folder: EISDIR.
// The temporary's name fits whenever the target's does (at most 255 bytes: the target's name is
// shortened at a character boundary to make room for the tag). The temporary is made exclusively
// (O_EXCL) under a name of this save's own; the target's name is never removed.
//
// Use: make the object, check Error(), write the file under Path() (the writer opens and
// truncates it as it would the target), close it (checking the close), then Commit(). An object
// that goes without a successful Commit removes its temporary. A writer whose bytes are at hand
// writes them with Write (or the whole save with SaveFile). Several files saved in one go (an
// export of many files) go through a SaveSet, which makes them durable together.
//
// The saves of one name take turns, across threads and processes: each holds the name's lock (an
// exclusive flock through a descriptor opened for writing, on the file under the name, or on the
// name's lock file "<name>.saving-lock-<mark>" beside it while there is none) while it takes the
// name. A writer that appends to a file (a table that grows by rows) asks for the earlier content
// (Options::startWithTheEarlierContent): the temporary starts as a copy of the earlier file and the
// writer appends to it, so a failed append leaves the earlier file as it was, not cut inside a row;
// it holds the lock from the copy to the commit, so no save replaces the file between the copy and
// the commit and no append starts from a copy that another one is about to replace. A thread that
// asks for a lock it holds already gets EDEADLK.

#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct stat;

namespace Win32Save {

// How long a save or a reader waits by default for a name's lock that another save or program holds.
inline constexpr unsigned kLockWaitMilliseconds = 15000;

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
        // What becomes of the temporaries that saves of this name left when their process ended
        // before they finished ("<name>.saving-<process>-<n>-<mark>" of a process that no longer
        // runs): this save removes them, or leaves them for the user (a streaming acquisition whose
        // unfinished file holds what it claims, to be recovered by a rename). A copy of the earlier
        // content that a save writing in place left is put back into the file either way.
        enum class Leftovers { RemovedByTheNextSave, KeptForRecovery } leftovers = Leftovers::RemovedByTheNextSave;
        // How long the save waits for the name's lock while another save or program holds it,
        // before it gives up with EBUSY and an explanation that names the holder.
        unsigned lockWaitMilliseconds = kLockWaitMilliseconds;
    };

    explicit SafeSave(std::string target);
    SafeSave(std::string target, Options options);
    ~SafeSave();
    SafeSave(SafeSave&& other) noexcept;
    SafeSave(const SafeSave&) = delete;
    SafeSave& operator=(const SafeSave&) = delete;
    SafeSave& operator=(SafeSave&&) = delete;

    // 0 when the save can go ahead; else the errno that refused it (EACCES for a target or a
    // folder that may not be written, ENOENT for a missing folder, EISDIR, ENAMETOOLONG, EDEADLK
    // for an append of a file this thread is appending to already, ...).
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

    // Takes the name's lock, gives the written file the earlier file's owner, group, permissions
    // and attributes (see above), makes it durable (fsync), renames it over the target and makes
    // the rename durable (fsync of the folder); or writes it over the earlier file in place. 0 on
    // success; else the errno of the failed step, the temporary removed and the target as it was
    // (a target made read-only meanwhile is refused with EACCES). Called once.
    int Commit();
    // As Commit, but refuses (EEXIST) when a file has taken the target's name meanwhile: for
    // files that must never replace another (and for a partial file that may only take a free
    // name).
    int CommitIfNew();
    // What failed, for messages: "open" (the save was refused: Error()), "write" (the bytes or
    // the file could not be made durable), "close", "replace" (it could not take the place of the
    // earlier file, or be written over it, or that became read-only), "create" (it could not take
    // a free name), "keep the owner's access to" (another user's file that could be neither
    // replaced with what it has nor written in place).
    const char* FailedStep() const { return m_failedStep; }
    // What caused a refusal or failure and what the user can do, where the helper knows more than
    // the error number says ("the folder '/srv/lab' may not be written by carol: ..."); empty
    // otherwise.
    const std::string& Explanation() const { return m_why; }
    // The system's text for the error, followed by the explanation when there is one: the reason
    // a writer's message gives.
    std::string Why(int error) const;
    // "could not <step> it: <Why(error)>".
    std::string Failure(int error) const;
    // Removes the temporary; the target stays as it is. Also what the destructor does when no
    // Commit succeeded.
    void Discard() noexcept;

    // The size of the earlier file the temporary started as (appending writers: 0 when there was
    // none, or it was empty).
    unsigned long long EarlierSize() const { return m_earlierSize; }

private:
    friend class SaveSet;
    // `scanned`: the leftovers a SaveSet found in the target's folder (none: the save looks itself).
    SafeSave(std::string target, Options options, const std::vector<std::string>* scanned);
    SafeSave(std::string target, int refused);   // a save refused before it began
    int Finish(bool replace);
    // What the earlier file under the name is (its status `st`): whether it may be saved over, and
    // how (replaced, or written in place). 0 or the errno.
    int KnowTheEarlierFile(const struct stat& st);
    int TakeTheLock(struct stat& st, bool& exists);
    // A save of the name written in place that was cut off: its earlier content goes back into the
    // file (under the name's lock). 0, or the errno with m_why.
    int MakeWholeAfterACutOffSave(bool exists);
    // The steps of a commit, which a SaveSet runs for all its files at once.
    int LockForTheCommit(bool attributesGiven);
    int GiveTheEarlierFilesAttributes();   // owner, group, permissions, access lists; starts the writeback
    int MakeDurable(bool dataOnly);
    int TakeTheName(bool replace);
    int WriteInPlace();
    void Unlock() noexcept;

    std::string m_target;
    std::string m_final;   // the file the target's name leads to (links followed)
    std::string m_path;
    int m_error = 0;
    bool m_inPlace = false;
    bool m_replaces = false;
    bool m_done = false;
    bool m_appends = false;
    bool m_renameRefused = false;   // a sticky folder keeps the earlier file from being replaced
    bool m_writeInPlace = false;    // the commit writes the new content over the earlier file
    const char* m_failedStep = "open";
    std::string m_why;
    unsigned m_lockWait = kLockWaitMilliseconds;
    // Why the earlier file cannot be replaced with a new one that carries all it carries (0:
    // it can): its file system does not list its attributes, keeps access lists of its own
    // (NFS, SMB), or may hold attributes this saver cannot see (trusted.*, security.*).
    int m_unseen = 0;
    unsigned m_mode = 0;
    unsigned m_owner = 0;
    unsigned m_group = 0;
    unsigned long long m_device = 0;   // the temporary's
    unsigned long long m_inode = 0;
    unsigned long long m_earlierDevice = 0;   // the earlier file's the attributes were taken from
    unsigned long long m_earlierInode = 0;
    unsigned long long m_earlierSize = 0;
    // The lock of the name: a descriptor opened for writing on the earlier file, or on the name's
    // lock file (m_lockFile) while there is none. An appending save holds it from the copy to the
    // commit, a plain save while it takes the name.
    int m_lock = -1;
    std::string m_lockFile;
    unsigned long long m_lockDevice = 0;
    unsigned long long m_lockInode = 0;
};

// Several files saved in one go (the files of an export, the dose fractions of an exposure): each
// is written beside its name as a SafeSave of its own, and the set commits them together. Every
// file is written first; then the set gives each its earlier file's attributes and starts the
// writeback of all of them at once, makes them durable (each file's fsync then finds its data on
// its way, and on a journalling file system the first one's commit carries the others), renames
// each into its place, and makes each folder's new names durable once. So no file takes its name
// before every file of the set is whole and durable, and the set pays for its durability about
// what one file does, not two flushes per file. The folders are searched for leftovers of the
// set's names once, not once per file.
class SaveSet {
public:
    SaveSet();
    ~SaveSet();   // the saves that were not committed remove their temporaries
    SaveSet(const SaveSet&) = delete;
    SaveSet& operator=(const SaveSet&) = delete;

    // A save of the target in the set, made as SafeSave(target, options) makes it (check its
    // Error(): EDEADLK for a second save of a file the set saves already where either appends);
    // the reference stays valid while the set lives.
    SafeSave& Add(std::string target, SafeSave::Options options = {});
    std::size_t Size() const { return m_saves.size(); }
    SafeSave& operator[](std::size_t i) { return m_saves[i]; }

    // Commits every file of the set (each as SafeSave::Commit does). 0 on success; else the
    // errno of the first failure, FailedFile() the file's index (its FailedStep() says what
    // failed). A failure before the files take their names leaves every target as it was and no
    // temporary; one while they take them (a rename refused midway, a write in place that fails)
    // leaves the files before it new, it and the others as they were.
    int Commit();
    // As Commit, but every file takes a free name or none does: a name taken meanwhile (EEXIST)
    // or any other failure removes the files the set had put in place already.
    int CommitIfNew();
    std::size_t FailedFile() const { return m_failed; }

private:
    int Finish(bool replace);

    std::deque<SafeSave> m_saves;
    std::vector<std::pair<std::string, std::vector<std::string>>> m_scanned;   // folder, its leftovers
    std::size_t m_failed = 0;
};

// The temporary's file name for a file name (its last path element) and a tag such as
// ".saving-4711-1": at most 255 bytes, the name shortened at a UTF-8 character boundary to fit.
std::string TemporaryName(const std::string& fileName, const std::string& tag, SafeSave::Tag form);

// The system's text for an error number (EIO's for 0).
std::string Reason(int error);

// The whole save of a file whose bytes are at hand: SafeSave, Write, Commit. 0 on success; else
// the errno, `failedStep` (when given) telling what failed (see FailedStep), the target as it was.
// `why` (when given): the explanation (see Explanation), on success what a save written in place
// could not remove beside the file (it can no longer act), else empty.
int SaveFile(const std::string& target, std::string_view bytes, const SafeSave::Options& options = {},
             const char** failedStep = nullptr, std::string* why = nullptr);

// What a reader calls before it opens a file that saves write. A save that writes a file in place
// (see above) keeps the earlier content beside it until the new content is whole, and marks the
// file as being written ("<name>.saving-in-place-<mark>", which names the copy and the saver). When
// that save was cut off (its process ended, the machine was restarted), the earlier content is put
// back into the file here, under the name's lock, so that nobody reads the torn file as the file.
// 0: the file may be read (nothing beside it, or its earlier content is back; `why` then says so).
// ENOTRECOVERABLE: it is torn and this process cannot put the earlier content back (it may not
// read the copy or write the file); EBUSY: a save is writing it in place now and did not finish
// within `waitMilliseconds`, or a save from another machine is writing it or was cut off there.
// Either way `why` says what and what to do. A missing file is 0 (the reader's own open tells).
int PrepareToRead(const std::string& file, std::string* why = nullptr, unsigned waitMilliseconds = kLockWaitMilliseconds);

// The same check, with what it found. A mark is followed only when it is the save's own: a regular
// file of at most a few KiB (never a link, a pipe or a device), made by a user who may write the
// file (its owner, a user its permissions or access list let write it, or root), naming a copy and
// the new content in the save's own name forms beside the same file, both regular files of the
// mark's maker, and the file still the one that save was writing (the device and inode the mark
// records) and still as that save left it (its bytes the new content's up to where the write was
// cut, the earlier content's after). Any other mark is ignored: nothing is written, renamed or
// removed because of it, and the notes say what lies beside the file and who may remove it.
struct ReadCheck {
    enum class Answer {
        Nothing,      // nothing beside the file: read it
        PutBack,      // a save cut off: its earlier content is back (error 0, notes say so)
        Torn,         // torn, and this user cannot put the earlier content back (ENOTRECOVERABLE)
        BeingSaved,   // a save writes it now, or one of another machine does or did (EBUSY)
        Unreadable,   // a mark or copy of a save this user may not read: it may be torn (ENOTRECOVERABLE)
        Ignored,      // a mark that is not the save's own, is stale, or outlived a finished save (0)
    };
    int error = 0;    // what PrepareToRead returns
    Answer answer = Answer::Nothing;
    std::string notes;   // what PrepareToRead gives as `why` (also on success: tell the user)
};
ReadCheck CheckBeforeRead(const std::string& file, unsigned waitMilliseconds = kLockWaitMilliseconds);

// The name of the mark a save writing the file (its last path element) in place puts beside it.
std::string InPlaceMarkName(const std::string& fileName);

// "could not <step> it: <the system's reason>", the tail of a writer's message.
std::string Failure(const char* step, int error);

// What caused a failed write of `file` (a target, or the temporary under a save's Path() that the
// writer writes itself) and what the user can do, where the error number says less than the
// helper knows: a full disk (ENOSPC; EDQUOT, a used-up quota; an I/O error where the file system of
// the file's folder has no space left for the user, as sshfs answers a write onto a full server),
// naming the folder by its real path. "" otherwise (the system's reason, Reason(error), is then all there is to say).
std::string ExplainWriteError(const std::string& file, int error);

} // namespace Win32Save

namespace Win32Test {
// While on, a save's change of its new file's owner is refused (EPERM), whatever the owner, as
// for a saver that may not give files away (so a save over another owner's file is written in
// place); a change of the group alone goes to the kernel as usual. Process-wide.
void RefuseOwnerChanges(bool refuse);

// The answers of a share that cannot say what a file carries, given by the save helper's attribute
// and ownership calls for the files in `folder` (a path prefix; "" ends it): as sshfs and SMB
// without extensions answer (ENOTSUP for listing, reading, setting and removing extended
// attributes and access lists, and for the file system's report of where they are kept), while
// the file system below keeps doing what it does (a folder's default list still reaches a file
// made there, as a server's own open gives it). Process-wide; children forked later keep it.
struct ShareAnswers {
    bool attributesUnsupported = false;
    bool groupChangesRefused = false;   // a change of a file's group: EPERM (a share that squashes it)
    std::string refusedAttribute;       // setting this attribute on a file: EPERM
    bool full = false;                  // its disk is full: a write answers EIO (as sshfs does), no space is free
    // A FUSE share (sshfs): a rename that may not replace (RENAME_NOREPLACE) answers EINVAL, and the
    // file system counts as one that numbers its files per mount (another mount's device and inode
    // of a file are not this mount's), as the save helper's check of a mark asks.
    bool numberedPerMount = false;
};
void AnswerAsAShare(const std::string& folder, const ShareAnswers& answers = {});

// Called by a save that writes a file in place once the new content is whole and durable in the
// file, before its copy and mark go (an empty function: none). Process-wide.
void OnInPlaceWritten(std::function<void()> hook);
} // namespace Win32Test
