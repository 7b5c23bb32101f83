#pragma once
// File system access for the portable code. Paths are qg::Path (UTF-16 with
// Windows separators, platform/path.hpp): on Windows they go to the W
// functions as they are; natively they become UTF-8 with "/" so the same
// logic runs in the unit tests on a temp folder. Error texts are UTF-8.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/path.hpp"

// <windows.h> defines these names as macros for its own functions; the ones
// below are ours. Windows code includes <windows.h> before this header.
#undef CopyFile
#undef DeleteFile
#undef SetCurrentDirectory

namespace qg::fs {

bool IsFile(const Path& path);       // exists and is not a directory
bool IsDirectory(const Path& path);
std::optional<std::int64_t> FileSize(const Path& path);  // only for files

// What tells that a file changed without reading it: its size, its last
// write time and its identity on its volume (a file put in its place by a
// rename or a copy has another one).
struct FileStamp {
  std::int64_t size = 0;
  std::int64_t last_write = 0;  // in kFileTimeTicksPerSecond since the system's epoch
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  bool operator==(const FileStamp&) const = default;
};
// Ticks of FileStamp::last_write and FileTimeNow in a second: 10^7 on
// Windows (FILETIME), 10^9 natively.
extern const std::int64_t kFileTimeTicksPerSecond;
// Nothing for a missing file, a folder, or a file that cannot be examined.
std::optional<FileStamp> StampOf(const Path& path);
// The system's time now, on the clock and in the ticks of last-write times.
std::int64_t FileTimeNow();

bool CreateFolder(const Path& path);  // one level; false if it exists or fails
bool ForceFolders(const Path& path);  // the whole chain; true if it exists afterwards
bool DeleteFile(const Path& path);
bool RenameFile(const Path& from, const Path& to);
bool CopyFile(const Path& from, const Path& to);  // replaces `to`

// Every file the launcher puts in place goes the same way: it is written
// whole under a temporary name beside its target, flushed to the disk, and
// then put in the target's place in one replacing step. Killed or cut off at
// any instant, the target holds either its old or its new content, never a
// part; a leftover temporary file is overwritten by the next attempt.
//
// The temporary name beside `target` those writes use.
Path TempPathBeside(const Path& target);
// Flushes the complete file `temp` (beside `target`, on its volume) and puts
// it in place of `target` in one step, replacing it even when it is marked
// read-only. On failure both files stay as they were.
bool PutInPlace(const Path& temp, const Path& target);
// A batch of complete temporary files, each put in place of its target in
// one step like PutInPlace: all are flushed first, side by side (the disk
// takes them together, far faster than one after another), then each
// replaces its target in the order given. Stops at the first that cannot
// replace its target and deletes the temporary files not put in place.
// Gives how many were.
struct PlacedFile {
  Path temp;
  Path target;
};
std::size_t PutAllInPlace(const std::vector<PlacedFile>& files);
// Copies to the temporary name beside `to` and puts it in place.
bool CopyFileAtomic(const Path& from, const Path& to);

// Renames the complete file `file` onto `target` (same folder) in one
// replacing step, written through to the disk. Unlike PutInPlace it does
// not open `file` to flush it, so `file` may be a running program (a
// running program's file may be renamed, though not written or replaced).
// Fails while `target` is a running program. On failure both stay.
bool MoveOnto(const Path& file, const Path& target);

// Writes `bytes` the same way: `path` holds either its old or its new
// content, never a part. On failure the temporary file is gone and `error`
// (when given) says why.
bool WriteFileAtomic(const Path& path, const std::string& bytes, std::string* error = nullptr);

// The whole content of a file; nothing when it cannot be opened or read, or
// when it holds more than `max_bytes`. `error` (when given) says why.
inline constexpr std::int64_t kNoSizeLimit = -1;
std::optional<std::string> ReadWholeFile(const Path& path, std::int64_t max_bytes = kNoSizeLimit,
                                         std::string* error = nullptr);

Path CurrentDirectory();  // without trailing separator
bool SetCurrentDirectory(const Path& path);

// A path as the system's byte-string calls take it, natively (UTF-8, "/"
// separators): for the few callers that hand a path to a library.
#ifndef _WIN32
std::string NativePath(const Path& path);
#endif

// An open file. Move-only; closes on destruction.
class File {
 public:
  enum class Mode {
    Read,          // existing file, read only; others may read and write
    ReadWrite,     // existing file or created; others may read only
    CreateAlways,  // created or truncated, read/write
  };
  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // On failure returns a closed File; error() then says why.
  static File Open(const Path& path, Mode mode, std::string* error = nullptr);

  bool IsOpen() const;
  std::int64_t Size() const;             // -1 on error
  bool Seek(std::int64_t offset);        // from the start
  bool SeekEnd();
  // Read returns the bytes read (0 at end), -1 on error. Write returns false
  // unless every byte was written.
  long long Read(void* buf, std::size_t len);
  bool Write(const void* buf, std::size_t len);
  // Makes what was written reach the disk (FlushFileBuffers / fsync).
  bool Flush();
  void Close();

 private:
  std::intptr_t handle_ = -1;
};

}  // namespace qg::fs
