// File system access on POSIX systems, for the native build and its tests.
// Launcher paths use "\" as separator; NativePath makes them UTF-8 with "/".
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "platform/fs.hpp"
#include "platform/fs_os.hpp"

namespace qg::fs {
namespace {

// Follows links: a link to a folder counts as the folder, and a link whose target is gone counts
// as missing. An empty path fails here, so callers need no test of their own.
bool StatPath(const Path& path, struct stat* st) {
  return !path.empty() && ::stat(NativePath(path).c_str(), st) == 0;
}

// Copies `from` into a new file at `to` (created or truncated).
bool CopyContents(const Path& from, const Path& to) {
  File in = File::Open(from, File::Mode::Read);
  if (!in.IsOpen()) return false;
  File out = File::Open(to, File::Mode::CreateAlways);
  if (!out.IsOpen()) return false;
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    long long got = in.Read(buffer.data(), buffer.size());
    if (got < 0) return false;
    if (got == 0) return true;
    // A failed copy leaves what was written so far at `to`. CopyFileAtomic copies to a temporary
    // name and deletes it in that case.
    if (!out.Write(buffer.data(), static_cast<std::size_t>(got))) return false;
  }
}

}  // namespace

Path os::FolderPath(const Path& path) { return WithoutTrailingSeparators(path); }

std::string NativePath(const Path& path) {
  std::string native = PathToUtf8(path);
  // Going byte by byte cannot damage a name: in UTF-8 the bytes of a multi-byte character are all
  // 0x80 or above. `Data\a.txt` becomes `Data/a.txt`.
  for (char& ch : native) {
    if (ch == '\\') ch = '/';
  }
  return native;
}

// Whatever is not a folder passes, devices and pipes included; StampOf is stricter and takes
// regular files only.
bool IsFile(const Path& path) {
  struct stat st;
  return StatPath(path, &st) && !S_ISDIR(st.st_mode);
}

bool IsDirectory(const Path& path) {
  struct stat st;
  return StatPath(path, &st) && S_ISDIR(st.st_mode);
}

std::optional<std::int64_t> FileSize(const Path& path) {
  struct stat st;
  if (!StatPath(path, &st) || S_ISDIR(st.st_mode)) return std::nullopt;
  return static_cast<std::int64_t>(st.st_size);
}

const std::int64_t kFileTimeTicksPerSecond = 1000000000;

std::optional<FileStamp> StampOf(const Path& path) {
  struct stat st;
  if (!StatPath(path, &st) || !S_ISREG(st.st_mode)) return std::nullopt;
  FileStamp stamp;
  stamp.size = static_cast<std::int64_t>(st.st_size);
  // Seconds and nanoseconds in one number: 5 s and 20 ns give 5000000020.
  stamp.last_write = static_cast<std::int64_t>(st.st_mtim.tv_sec) * kFileTimeTicksPerSecond + st.st_mtim.tv_nsec;
  stamp.volume = static_cast<std::uint64_t>(st.st_dev);
  stamp.index = static_cast<std::uint64_t>(st.st_ino);
  return stamp;
}

std::int64_t FileTimeNow() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec) * kFileTimeTicksPerSecond + now.tv_nsec;
}

// An existing folder gives false as well, so ForceFolders ignores this result and asks IsDirectory
// afterwards.
bool CreateFolder(const Path& path) {
  Path dir = os::FolderPath(path);
  return !dir.empty() && ::mkdir(NativePath(dir).c_str(), 0777) == 0;
}

// The test follows links but unlink does not: a link to a file is removed itself and its target
// stays, while a link to a folder is refused.
bool DeleteFile(const Path& path) {
  return IsFile(path) && ::unlink(NativePath(path).c_str()) == 0;
}

bool RenameFile(const Path& from, const Path& to) {
  // Like MoveFile: an existing target is not replaced.
  if (IsFile(to) || IsDirectory(to)) return false;
  return ::rename(NativePath(from).c_str(), NativePath(to).c_str()) == 0;
}

// An existing `to` is emptied before the first byte is copied, so its old content is lost even
// when the copy then fails.
bool CopyFile(const Path& from, const Path& to) {
  return IsFile(from) && CopyContents(from, to);
}

// rename needs write permission on the folder, not on the replaced file, so a read-only target
// needs no extra step here.
bool os::ReplaceWith(const Path& from, const Path& to) {
  if (from.empty() || to.empty() || ::rename(NativePath(from).c_str(), NativePath(to).c_str()) != 0) return false;
  // The new name reaches the disk with its folder.
  Path folder = FolderOf(to);
  // A bare file name has no folder part; its folder is then the current one.
  const int fd = ::open(folder.empty() ? "." : NativePath(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
  return true;
}

Path CurrentDirectory() {
  std::vector<char> buffer(4096);
  if (!::getcwd(buffer.data(), buffer.size())) return Path();
  return os::FolderPath(PathFromUtf8(buffer.data()));
}

bool SetCurrentDirectory(const Path& path) {
  return !path.empty() && ::chdir(NativePath(path).c_str()) == 0;
}

// --- File -------------------------------------------------------------------

File File::Open(const Path& path, Mode mode, std::string* error) {
  int flags = O_RDONLY;
  switch (mode) {
    case Mode::Read: flags = O_RDONLY; break;
    case Mode::ReadWrite: flags = O_RDWR | O_CREAT; break;
    case Mode::CreateAlways: flags = O_RDWR | O_CREAT | O_TRUNC; break;
  }
  File file;
  // open() would accept a folder for reading and only the later reads would fail, so folders are
  // refused here, with a clear text.
  if (IsDirectory(path)) {
    if (error) *error = "cannot open " + PathToText(path) + ": it is a folder";
    return file;
  }
  int fd = path.empty() ? -1 : ::open(NativePath(path).c_str(), flags | O_CLOEXEC, 0666);
  if (fd < 0) {
    // With an empty path open() was not called and errno holds some older error, hence the fixed
    // ENOENT.
    if (error) *error = "cannot open " + PathToText(path) + ": " + std::strerror(path.empty() ? ENOENT : errno);
    return file;
  }
  file.handle_ = fd;
  return file;
}

// Descriptor 0 is a valid one, so only negative values mean closed.
bool File::IsOpen() const { return handle_ >= 0; }

std::int64_t File::Size() const {
  struct stat st;
  if (!IsOpen() || ::fstat(static_cast<int>(handle_), &st) != 0) return -1;
  return static_cast<std::int64_t>(st.st_size);
}

bool File::Seek(std::int64_t offset) {
  return IsOpen() && offset >= 0 && ::lseek(static_cast<int>(handle_), offset, SEEK_SET) == offset;
}

bool File::SeekEnd() { return IsOpen() && ::lseek(static_cast<int>(handle_), 0, SEEK_END) >= 0; }

// A signal may interrupt the call before any byte arrives; it is then repeated. Fewer bytes than
// asked for do not mean the end, only 0 does.
long long File::Read(void* buf, std::size_t len) {
  if (!IsOpen()) return -1;
  for (;;) {
    ssize_t got = ::read(static_cast<int>(handle_), buf, len);
    if (got >= 0) return got;
    if (errno != EINTR) return -1;
  }
}

bool File::Write(const void* buf, std::size_t len) {
  if (!IsOpen()) return false;
  const char* p = static_cast<const char*>(buf);
  // write may take only part of the data: if 60 of 100 bytes go out, the next round sends the
  // remaining 40 from p + 60.
  while (len > 0) {
    ssize_t put = ::write(static_cast<int>(handle_), p, len);
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += put;
    len -= static_cast<std::size_t>(put);
  }
  return true;
}

bool File::Flush() { return IsOpen() && ::fsync(static_cast<int>(handle_)) == 0; }

// The reset to -1 lets the destructor call this again after an explicit Close. Otherwise it could
// close a descriptor number that has since gone to another file.
void File::Close() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
  handle_ = -1;
}

}  // namespace qg::fs
