/*
 * Runs the fs helpers against real folders on disk. Each test makes its own TempDir, builds paths
 * inside it and then checks what a call returned as well as what it left behind, including
 * temporary files and targets that had to stay as they were. Contents are read back through
 * ReadAll, which itself goes through fs::File, so a fault in File shows up in many tests at once.
 * Tests that change the current directory put the earlier one back, because the whole process
 * shares it.
 */
#include "platform/fs.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/temp_dir.hpp"

namespace qg {
namespace {

using test::TempDir;

// Collects the file in blocks of up to 256 bytes until Read gives 0 or less. A read error
// therefore ends the loop just as the end of the file does, and the caller gets what came before
// it. Appending by count keeps NUL bytes, which the atomic write test relies on.
std::string ReadAll(const Path& path) {
  fs::File file = fs::File::Open(path, fs::File::Mode::Read);
  std::string content;
  char buffer[256];
  long long got;
  while ((got = file.Read(buffer, sizeof buffer)) > 0) content.append(buffer, static_cast<std::size_t>(got));
  return content;
}

TEST(Fs, LauncherPathsWithBackslashes) {
  TempDir dir;
  const Path base = dir.wide_path() + u"\\";
  // Neither level exists yet, so one call has to create both "Down" and "1001", and the closing
  // backslash must not count as another, empty name.
  EXPECT_TRUE(fs::ForceFolders(base + u"Down\\1001\\"));
  EXPECT_TRUE(fs::IsDirectory(base + u"Down\\1001"));
  EXPECT_FALSE(fs::IsFile(base + u"Down\\1001"));
  EXPECT_FALSE(fs::CreateFolder(base + u"Down"));  // exists
  EXPECT_TRUE(fs::CreateFolder(base + u"Resource\\"));

  fs::File file = fs::File::Open(base + u"Resource\\1001.xml", fs::File::Mode::CreateAlways);
  ASSERT_TRUE(file.IsOpen());
  EXPECT_TRUE(file.Write("hello", 5));
  EXPECT_EQ(file.Size(), 5);
  file.Close();
  EXPECT_TRUE(fs::IsFile(base + u"Resource\\1001.xml"));
  EXPECT_EQ(fs::FileSize(base + u"Resource\\1001.xml"), 5);
  // The result is an optional: a folder has no file size, which must differ from a file of size 0.
  EXPECT_FALSE(fs::FileSize(base + u"Resource").has_value());
}

TEST(Fs, FileModes) {
  TempDir dir;
  const Path path = PathFromUtf8(dir.Join("f.bin"));
  std::string error;
  EXPECT_FALSE(fs::File::Open(path, fs::File::Mode::Read, &error).IsOpen());
  // The message has to hold the path as dir.Join spells it, so the UTF-16 path must be turned back
  // into that form.
  EXPECT_NE(error.find(dir.Join("f.bin")), std::string::npos) << error;

  {
    fs::File file = fs::File::Open(path, fs::File::Mode::ReadWrite);  // created
    ASSERT_TRUE(file.IsOpen());
    EXPECT_TRUE(file.Write("abcdef", 6));
  }
  {
    fs::File file = fs::File::Open(path, fs::File::Mode::ReadWrite);  // kept, appended to
    // Opening for ReadWrite leaves the six bytes in place. Moving to the end first makes "gh"
    // follow them; the full content is checked after the block, once the file object is gone.
    ASSERT_TRUE(file.SeekEnd());
    EXPECT_TRUE(file.Write("gh", 2));
    // Seek counts from the start of the file: in "abcdefgh" offset 2 is "c", so the next two bytes
    // are "cd".
    ASSERT_TRUE(file.Seek(2));
    char two[2];
    EXPECT_EQ(file.Read(two, 2), 2);
    EXPECT_EQ(std::string(two, 2), "cd");
  }
  EXPECT_EQ(ReadAll(path), "abcdefgh");
  {
    fs::File file = fs::File::Open(path, fs::File::Mode::CreateAlways);  // truncated
    EXPECT_EQ(file.Size(), 0);
  }
  fs::File moved = fs::File::Open(path, fs::File::Mode::Read);
  fs::File target = std::move(moved);
  // The moved-from object must give up its handle, otherwise two objects would own and close the
  // same one.
  EXPECT_FALSE(moved.IsOpen());
  EXPECT_TRUE(target.IsOpen());
}

TEST(Fs, CopyRenameDelete) {
  TempDir dir;
  const auto in = [&dir](const char* name) { return PathFromUtf8(dir.Join(name)); };
  dir.WriteFile("a.txt", "one");
  dir.WriteFile("b.txt", "two");
  EXPECT_TRUE(fs::CopyFile(in("a.txt"), in("b.txt")));  // replaces
  EXPECT_EQ(ReadAll(in("b.txt")), "one");
  dir.WriteFile("c.txt", "three");
  EXPECT_TRUE(fs::CopyFileAtomic(in("c.txt"), in("b.txt")));
  EXPECT_EQ(ReadAll(in("b.txt")), "three");
  EXPECT_FALSE(fs::IsFile(in("b.txt.part")));
  // A source that cannot be read must fail before the target is touched, so "three" from the copy
  // above is still there.
  EXPECT_FALSE(fs::CopyFileAtomic(in("missing"), in("b.txt")));
  EXPECT_EQ(ReadAll(in("b.txt")), "three");

  // Unlike CopyFile, which replaced b.txt above, RenameFile refuses a name that is taken.
  EXPECT_FALSE(fs::RenameFile(in("a.txt"), in("b.txt")));  // target exists
  EXPECT_TRUE(fs::RenameFile(in("a.txt"), in("d.txt")));
  EXPECT_FALSE(fs::IsFile(in("a.txt")));
  EXPECT_TRUE(fs::DeleteFile(in("d.txt")));
  EXPECT_FALSE(fs::DeleteFile(in("d.txt")));
}

TEST(Fs, WriteFileAtomicReplacesWholeOrNotAtAll) {
  TempDir dir;
  const auto in = [&dir](const char* name) { return PathFromUtf8(dir.Join(name)); };
  dir.WriteFile("list.xml", "old");
  std::string error;
  // The explicit length of 9 covers "new", the NUL and "bytes". Without it the string would end at
  // the NUL and the test would write just "new".
  EXPECT_TRUE(fs::WriteFileAtomic(in("list.xml"), std::string("new\0bytes", 9), &error)) << error;
  EXPECT_EQ(ReadAll(in("list.xml")), std::string("new\0bytes", 9));
  EXPECT_FALSE(fs::IsFile(in("list.xml.part")));

  // A folder where the target should be cannot be replaced: it stays, no
  // temp file is left, and the error names the target.
  ASSERT_TRUE(fs::CreateFolder(in("taken")));
  EXPECT_FALSE(fs::WriteFileAtomic(in("taken"), "x", &error));
  EXPECT_NE(error.find("taken"), std::string::npos) << error;
  EXPECT_TRUE(fs::IsDirectory(in("taken")));
  EXPECT_FALSE(fs::IsFile(in("taken.part")));
  // The folder is missing, so the step that fails is creating the temporary file. That is why the
  // error names f.txt.part here, while the failed replacement above names the target.
  EXPECT_FALSE(fs::WriteFileAtomic(in("no-folder\\f.txt"), "x", &error));
  EXPECT_NE(error.find("f.txt.part"), std::string::npos) << error;
}

TEST(Fs, PutInPlaceReplacesInOneStepOrLeavesBothAlone) {
  TempDir dir;
  const auto in = [&dir](const char* name) { return PathFromUtf8(dir.Join(name)); };
  EXPECT_EQ(fs::TempPathBeside(in("t.dat")), in("t.dat.part"));
  dir.WriteFile("t.dat", "old");
  // A temp file that a killed copy left behind is simply overwritten.
  dir.WriteFile("t.dat.part", "half a cop");
  dir.WriteFile("new.dat", "new");
  EXPECT_TRUE(fs::CopyFileAtomic(in("new.dat"), in("t.dat")));
  EXPECT_EQ(ReadAll(in("t.dat")), "new");
  EXPECT_FALSE(fs::IsFile(in("t.dat.part")));

  // No temp file: nothing happens (an empty file must not replace the target).
  EXPECT_FALSE(fs::PutInPlace(in("t.dat.part"), in("t.dat")));
  EXPECT_EQ(ReadAll(in("t.dat")), "new");
  EXPECT_FALSE(fs::IsFile(in("t.dat.part")));

  // A target whose folder cannot hold it: the temp file stays for the caller.
  dir.WriteFile("u.part", "u");
  ASSERT_TRUE(fs::CreateFolder(in("folder")));
  dir.WriteFile("folder/inside", "x");
  // The same temporary file is used again two lines on: it has to survive this refusal, and then
  // goes to "u", a name that does not exist yet.
  EXPECT_FALSE(fs::PutInPlace(in("u.part"), in("folder")));
  EXPECT_EQ(ReadAll(in("u.part")), "u");
  EXPECT_TRUE(fs::PutInPlace(in("u.part"), in("u")));
  EXPECT_EQ(ReadAll(in("u")), "u");
}

TEST(Fs, PutAllInPlaceStopsAtTheFirstTargetItCannotReplace) {
  TempDir dir;
  const auto in = [&dir](const std::string& name) { return PathFromUtf8(dir.Join(name)); };
  std::vector<fs::PlacedFile> files;
  for (const char* name : {"a", "b", "c", "d"}) {
    dir.WriteFile(std::string(name), "old");
    dir.WriteFile(std::string(name) + ".part", std::string("new ") + name);
    files.push_back({in(std::string(name) + ".part"), in(name)});
  }
  // The result counts the files put in place, in list order.
  EXPECT_EQ(fs::PutAllInPlace(files), 4u);
  for (const char* name : {"a", "b", "c", "d"}) {
    EXPECT_EQ(ReadAll(in(name)), std::string("new ") + name);
    EXPECT_FALSE(fs::IsFile(in(std::string(name) + ".part")));
  }

  // "c" is a folder now: "a" and "b" go in place, "c" and "d" do not, and
  // no temporary file stays.
  for (const char* name : {"a", "b", "c", "d"}) dir.WriteFile(std::string(name) + ".part", "newer");
  // The file has to go first, because CreateFolder fails on a name that exists.
  fs::DeleteFile(in("c"));
  ASSERT_TRUE(fs::CreateFolder(in("c")));
  dir.WriteFile("c/inside", "x");
  // Two successes mean that files[2], "c", was the first that failed. "d" could have been replaced
  // but is not tried, so it keeps "new d" from the first pass, and its temporary file is removed
  // all the same.
  EXPECT_EQ(fs::PutAllInPlace(files), 2u);
  EXPECT_EQ(ReadAll(in("b")), "newer");
  EXPECT_EQ(ReadAll(in("d")), "new d");
  for (const char* name : {"a", "b", "c", "d"}) EXPECT_FALSE(fs::IsFile(in(std::string(name) + ".part"))) << name;
  EXPECT_EQ(fs::PutAllInPlace({}), 0u);
}

TEST(Fs, MoveOntoReplacesInOneStepAndLeavesBothOnFailure) {
  TempDir dir;
  const auto in = [&dir](const char* name) { return PathFromUtf8(dir.Join(name)); };
  dir.WriteFile("q.exe", "old");
  dir.WriteFile("q.exe.new.exe", "new");
  EXPECT_TRUE(fs::MoveOnto(in("q.exe.new.exe"), in("q.exe")));
  EXPECT_EQ(ReadAll(in("q.exe")), "new");
  EXPECT_FALSE(fs::IsFile(in("q.exe.new.exe")));

  // A target that cannot be replaced (a folder stands for a running
  // program's file): nothing moves.
  ASSERT_TRUE(fs::CreateFolder(in("r.exe")));
  dir.WriteFile("r.exe/inside", "x");
  dir.WriteFile("r.exe.new.exe", "newer");
  EXPECT_FALSE(fs::MoveOnto(in("r.exe.new.exe"), in("r.exe")));
  EXPECT_EQ(ReadAll(in("r.exe.new.exe")), "newer");
  EXPECT_EQ(ReadAll(in("r.exe/inside")), "x");
  EXPECT_FALSE(fs::MoveOnto(in("missing.exe"), in("q.exe")));
  EXPECT_EQ(ReadAll(in("q.exe")), "new");
}

TEST(Fs, ReadWholeFileWithinItsLimit) {
  TempDir dir;
  const auto in = [&dir](const char* name) { return PathFromUtf8(dir.Join(name)); };
  const std::string bytes(40000, '\x81');  // more than one read's buffer
  dir.WriteFile("big.bin", bytes);
  dir.WriteFile("empty.bin", "");
  EXPECT_EQ(fs::ReadWholeFile(in("big.bin")), bytes);
  // The limit is inclusive: 40000 bytes pass a limit of 40000 and fail one of 39999.
  EXPECT_EQ(fs::ReadWholeFile(in("big.bin"), 40000), bytes);
  // An empty file is a success with an empty string; nullopt is kept for failure.
  EXPECT_EQ(fs::ReadWholeFile(in("empty.bin")), "");

  std::string error;
  EXPECT_EQ(fs::ReadWholeFile(in("big.bin"), 39999, &error), std::nullopt);
  EXPECT_NE(error.find("larger than 39999"), std::string::npos) << error;
  EXPECT_EQ(fs::ReadWholeFile(in("missing.bin"), fs::kNoSizeLimit, &error), std::nullopt);
  EXPECT_NE(error.find("missing.bin"), std::string::npos) << error;
}

TEST(Fs, CurrentDirectoryHasNoTrailingSeparator) {
  TempDir dir;
  const Path before = fs::CurrentDirectory();
  // The trailing backslash is given on purpose, so that handing the same text back would fail the
  // check below.
  ASSERT_TRUE(fs::SetCurrentDirectory(dir.wide_path() + u"\\"));
  Path now = fs::CurrentDirectory();
  EXPECT_NE(now.back(), u'/');
  EXPECT_TRUE(fs::IsDirectory(now));
  ASSERT_TRUE(fs::SetCurrentDirectory(before));
}

// Folders whose names have no GBK form: accented Latin, Vietnamese, Korean
// and a character beyond the 16-bit range (a surrogate pair).
TEST(Fs, AnyFolderName) {
  TempDir dir;
  const Path folders = u"Muñoz\\Nguyễn\\한\\🎮";
  const Path base = dir.wide_path() + u"\\" + folders + u"\\";
  ASSERT_TRUE(fs::ForceFolders(base));
  fs::File file = fs::File::Open(base + u"Prguse.wil", fs::File::Mode::CreateAlways);
  ASSERT_TRUE(file.IsOpen());
  EXPECT_TRUE(file.Write("x", 1));
  file.Close();
  // Builds the same folder with slashes and UTF-8 and looks it up through std::filesystem. This
  // proves the names on disk, where reading back through fs alone would miss a conversion that is
  // wrong in both directions.
  const std::string native_folder = dir.path() + "/" + PathToUtf8(u"Muñoz/Nguyễn/한/🎮");
  EXPECT_TRUE(std::filesystem::is_regular_file(native_folder + "/Prguse.wil"));
  EXPECT_TRUE(fs::CopyFileAtomic(base + u"Prguse.wil", base + u"Prguse2.wil"));
  EXPECT_EQ(ReadAll(base + u"Prguse2.wil"), "x");

  const Path before = fs::CurrentDirectory();
  ASSERT_TRUE(fs::SetCurrentDirectory(base));
  EXPECT_EQ(PathToUtf8(fs::CurrentDirectory()), native_folder);
  ASSERT_TRUE(fs::SetCurrentDirectory(before));
}

}  // namespace
}  // namespace qg
