/// The file operations that the run driver and the configuration need.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace platform {

/// Where a file is. Usually a path, which the system looks up afresh at each
/// use; or a bare name in a directory held open (Directory::File), which is
/// looked up in that very directory whatever happens to the directory's path
/// meanwhile. `path` is what every message names, in both cases.
struct FileLocation {
  /// The file at `file_path`; a path converts to its location implicitly.
  FileLocation(std::string file_path) : path(std::move(file_path)) {}

  std::string path;
  /// The descriptor of the open directory that holds the file (POSIX), or -1
  /// for a file found by its path.
  int directory = -1;
  /// The file's name in `directory`, without a separator; unused for a path.
  std::string name;
};

/// A directory opened once and then held open, so that the files in it are
/// reached through the directory that was opened and checked, never by its
/// path again. On POSIX systems it holds a descriptor (the files are opened
/// with openat and the like, and the descriptor can be given to fstat or
/// flock); on Windows it holds the path, and its files are reached by their
/// paths as before. Moving it moves the descriptor; it is closed when the
/// object goes.
class Directory {
 public:
  /// How the way to the directory is checked when it is opened.
  enum class PathCheck {
    kNone,
    /// POSIX: every directory in which a name of the path is looked up (the
    /// start, each directory on the way and each one that holds a symbolic
    /// link that is followed, as the system resolves the path) and the
    /// directory itself must not be writable by others unless it is sticky;
    /// such a directory would let any user replace what the path leads to.
    /// A process running as root also refuses "/" itself and a way through a
    /// directory or a symbolic link owned by anyone but root or the owner of
    /// the directory reached ("'/srv/x' belongs to user 1001, neither root
    /// nor the home's owner").
    /// Windows: nothing beyond kNone.
    kNoDirectoryWritableByOthers,
  };

  Directory() = default;
  ~Directory();
  Directory(Directory&& other) noexcept;
  Directory& operator=(Directory&& other) noexcept;
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;

  /// Opens the directory at `path`, symbolic links on the way followed, and
  /// checks the way as `check` says. Returns nothing on success, otherwise
  /// the reason in English ("No such file or directory", "Not a directory",
  /// "'/srv/open' is writable by others and not sticky"); nothing is held
  /// open then.
  std::optional<std::string> Open(const std::string& path, PathCheck check);

  /// The path as given to Open.
  const std::string& path() const { return path_; }

  /// POSIX: the open directory's descriptor (opened for reading), -1 while
  /// nothing is open; always -1 on Windows.
  int descriptor() const { return descriptor_; }

  /// The file `name` (a bare name, no separator) in this directory; messages
  /// name it as path() with a separator and `name`. The directory must stay
  /// open while the location is used.
  FileLocation File(const std::string& name) const;

 private:
  std::string path_;
  int descriptor_ = -1;
};

/// The directory of the running program's own file, ending in the path
/// separator ("/opt/velmor/").
std::string ProgramDirectory();

/// Why `path` cannot hold the program's files, as a short English reason
/// ("No such file or directory", "Not a directory"), or nothing when it names
/// an existing directory (symbolic links followed).
std::optional<std::string> DirectoryUnusableReason(const FileLocation& path);

/// `directory` ending in the path separator, so that a file name can be
/// appended to it.
std::string WithTrailingSeparator(std::string directory);

/// True when `path` names an existing regular file (symbolic links followed).
bool IsExistingFile(const FileLocation& path);

/// What identifies the file at `path` and its present content for as long as
/// nobody changes it: its device and file number and its modification time
/// to the system's precision, as text; another file, or the same file
/// written again, gives another stamp. Nothing when it cannot be looked at.
std::optional<std::string> FileStamp(const FileLocation& path);

/// Why `path` cannot be read as a regular file, in the system's words ("No
/// such file or directory", "Permission denied", "Is a directory"), or
/// nothing when it can be opened for reading.
std::optional<std::string> ReadFailureReason(const FileLocation& path);

/// The whole content of a file, or nothing when it is missing or unreadable.
/// Reads at most `max_bytes`; a larger file reads as unreadable.
std::optional<std::string> ReadWholeFile(const FileLocation& file, size_t max_bytes);

/// Replaces the content of the file at `path` by `content`, or creates the
/// file. As a rule the replacement is atomic: a temporary file in the same
/// directory is written, flushed to disk and renamed over the original, with
/// the original's owner, group and permission bits (mode 0600, owner-only, for
/// a new file), so a crash or a full disk never leaves a truncated file. Where
/// that cannot keep the file as it is, the file is rewritten in place instead:
/// the directory may not be written, the temporary file cannot be given the
/// original's owner and group (this process is not root), or the file has
/// more than its owner, group and mode that a new file would not have: a
/// POSIX access list beyond the permission bits, or a second name (hard
/// link). In place, owner, group, mode, access list and every link stay, but
/// a crash during the write can leave a mix of old and new text. A
/// replacement never takes on an access list that the directory's default
/// list would give a new file, since the original had none. A symbolic link
/// is kept and the file it names is written. A file that this process may not
/// write (access() refuses, or no write bit is set for anyone, which also
/// holds for root) is never written, nor is anything but a regular file.
/// Raises Error(kind::kIniFile, "Unable to write to <path>: <reason>") when
/// the write cannot be carried out; after a failed atomic replacement the
/// original stays byte for byte as it was and the temporary file is removed.
///
/// `access` says who may open a file that this creates. On POSIX a new file is
/// mode 0600 either way. On Windows kCreatorOnly gives it an access list for
/// this account alone, the counterpart of 0600 for a file that holds
/// passwords; kAsFolder lets it take the folder's inherited entries like any
/// new file there, so that every account granted the folder (a scheduled
/// task's) may use it, whichever account created it.
enum class NewFileAccess { kCreatorOnly, kAsFolder };
void WriteWholeFile(const FileLocation& path, const std::string& content,
                    NewFileAccess access = NewFileAccess::kCreatorOnly);

/// Replaces the file at `file` by a new one holding `content` octet for octet,
/// for files that other programs read while this one may write (a metrics
/// file): always a temporary file beside it, flushed to disk and renamed over
/// it, never a rewrite in place, so a reader sees the old text or the new one
/// whole. The new file belongs to this process and may be read by everyone:
/// mode 0644 on POSIX, the folder's inherited entries on Windows. A symbolic
/// link is kept and the file it names is replaced. Raises
/// Error(kind::kIniFile, "Unable to write to <path>: <reason>") when that
/// cannot be done (a folder that may not be written, a target that is no
/// regular file); the old file then stays as it was and the temporary file is
/// removed.
void PublishWholeFile(const FileLocation& file, const std::string& content);

/// WriteWholeFile for a file that is to be as closed as `model` is (a key
/// kept apart from the file it keys, as well protected as the configuration).
/// On POSIX a new file is mode 0600, as always. On Windows a new file gets a
/// copy of `model`'s access list, protected from the folder's entries, so that
/// whoever was granted `model` (a scheduled task's account) may read it and
/// nobody else; when that list cannot be read it gets kCreatorOnly's. An
/// existing file keeps its own, as WriteWholeFile keeps it.
void WriteWholeFileWithAccessOf(const FileLocation& file, const std::string& content,
                                const FileLocation& model);

/// Raises the error that WriteWholeFile(file, ...) would raise before it
/// writes anything, where that can be seen without writing: the file is no
/// regular file or may not be written (as above), or, for a new file, its
/// directory is missing or may not be written. Touches no file; a dry run
/// asks it in place of writing.
void CheckWholeFileWritable(const FileLocation& file);

}  // namespace platform
