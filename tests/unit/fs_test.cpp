#include "platform/fs.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/temp_dir.hpp"

namespace qg {
namespace {

using test::TempDir;

std::string ReadAll(const std::string& path) {
  fs::File file = fs::File::Open(path, fs::File::Mode::Read);
  std::string content;
  char buffer[256];
  long long got;
  while ((got = file.Read(buffer, sizeof buffer)) > 0) content.append(buffer, static_cast<std::size_t>(got));
  return content;
}

TEST(Fs, LauncherPathsWithBackslashes) {
  TempDir dir;
  const std::string base = dir.path() + "\\";
  EXPECT_TRUE(fs::ForceFolders(base + "Down\\1001\\"));
  EXPECT_TRUE(fs::IsDirectory(base + "Down\\1001"));
  EXPECT_FALSE(fs::IsFile(base + "Down\\1001"));
  EXPECT_FALSE(fs::CreateFolder(base + "Down"));  // exists
  EXPECT_TRUE(fs::CreateFolder(base + "Resource\\"));

  fs::File file = fs::File::Open(base + "Resource\\1001.xml", fs::File::Mode::CreateAlways);
  ASSERT_TRUE(file.IsOpen());
  EXPECT_TRUE(file.Write("hello", 5));
  EXPECT_EQ(file.Size(), 5);
  file.Close();
  EXPECT_TRUE(fs::IsFile(base + "Resource\\1001.xml"));
  EXPECT_EQ(fs::FileSize(base + "Resource\\1001.xml"), 5);
  EXPECT_FALSE(fs::FileSize(base + "Resource").has_value());
}

TEST(Fs, FileModes) {
  TempDir dir;
  const std::string path = dir.Join("f.bin");
  std::string error;
  EXPECT_FALSE(fs::File::Open(path, fs::File::Mode::Read, &error).IsOpen());
  EXPECT_NE(error.find(path), std::string::npos) << error;

  {
    fs::File file = fs::File::Open(path, fs::File::Mode::ReadWrite);  // created
    ASSERT_TRUE(file.IsOpen());
    EXPECT_TRUE(file.Write("abcdef", 6));
  }
  {
    fs::File file = fs::File::Open(path, fs::File::Mode::ReadWrite);  // kept, appended to
    ASSERT_TRUE(file.SeekEnd());
    EXPECT_TRUE(file.Write("gh", 2));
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
  EXPECT_FALSE(moved.IsOpen());
  EXPECT_TRUE(target.IsOpen());
}

TEST(Fs, CopyRenameDelete) {
  TempDir dir;
  dir.WriteFile("a.txt", "one");
  dir.WriteFile("b.txt", "two");
  EXPECT_TRUE(fs::CopyFile(dir.Join("a.txt"), dir.Join("b.txt")));  // replaces
  EXPECT_EQ(ReadAll(dir.Join("b.txt")), "one");
  dir.WriteFile("c.txt", "three");
  EXPECT_TRUE(fs::CopyFileAtomic(dir.Join("c.txt"), dir.Join("b.txt")));
  EXPECT_EQ(ReadAll(dir.Join("b.txt")), "three");
  EXPECT_FALSE(fs::IsFile(dir.Join("b.txt.part")));
  EXPECT_FALSE(fs::CopyFileAtomic(dir.Join("missing"), dir.Join("b.txt")));
  EXPECT_EQ(ReadAll(dir.Join("b.txt")), "three");

  EXPECT_FALSE(fs::RenameFile(dir.Join("a.txt"), dir.Join("b.txt")));  // target exists
  EXPECT_TRUE(fs::RenameFile(dir.Join("a.txt"), dir.Join("d.txt")));
  EXPECT_FALSE(fs::IsFile(dir.Join("a.txt")));
  EXPECT_TRUE(fs::DeleteFile(dir.Join("d.txt")));
  EXPECT_FALSE(fs::DeleteFile(dir.Join("d.txt")));
}

TEST(Fs, WriteFileAtomicReplacesWholeOrNotAtAll) {
  TempDir dir;
  dir.WriteFile("list.xml", "old");
  std::string error;
  EXPECT_TRUE(fs::WriteFileAtomic(dir.Join("list.xml"), std::string("new\0bytes", 9), &error)) << error;
  EXPECT_EQ(ReadAll(dir.Join("list.xml")), std::string("new\0bytes", 9));
  EXPECT_FALSE(fs::IsFile(dir.Join("list.xml.part")));

  // A folder where the target should be cannot be replaced: it stays, no
  // temp file is left, and the error names the target.
  ASSERT_TRUE(fs::CreateFolder(dir.Join("taken")));
  EXPECT_FALSE(fs::WriteFileAtomic(dir.Join("taken"), "x", &error));
  EXPECT_NE(error.find("taken"), std::string::npos) << error;
  EXPECT_TRUE(fs::IsDirectory(dir.Join("taken")));
  EXPECT_FALSE(fs::IsFile(dir.Join("taken.part")));
  EXPECT_FALSE(fs::WriteFileAtomic(dir.Join("no-folder\\f.txt"), "x", &error));
  EXPECT_NE(error.find("f.txt.part"), std::string::npos) << error;
}

TEST(Fs, ReadWholeFileWithinItsLimit) {
  TempDir dir;
  const std::string bytes(40000, '\x81');  // more than one read's buffer
  dir.WriteFile("big.bin", bytes);
  dir.WriteFile("empty.bin", "");
  EXPECT_EQ(fs::ReadWholeFile(dir.Join("big.bin")), bytes);
  EXPECT_EQ(fs::ReadWholeFile(dir.Join("big.bin"), 40000), bytes);
  EXPECT_EQ(fs::ReadWholeFile(dir.Join("empty.bin")), "");

  std::string error;
  EXPECT_EQ(fs::ReadWholeFile(dir.Join("big.bin"), 39999, &error), std::nullopt);
  EXPECT_NE(error.find("larger than 39999"), std::string::npos) << error;
  EXPECT_EQ(fs::ReadWholeFile(dir.Join("missing.bin"), fs::kNoSizeLimit, &error), std::nullopt);
  EXPECT_NE(error.find("missing.bin"), std::string::npos) << error;
}

TEST(Fs, CurrentDirectoryHasNoTrailingSeparator) {
  TempDir dir;
  const std::string before = fs::CurrentDirectory();
  ASSERT_TRUE(fs::SetCurrentDirectory(dir.path() + "\\"));
  std::string now = fs::CurrentDirectory();
  EXPECT_NE(now.back(), '/');
  EXPECT_TRUE(fs::IsDirectory(now));
  ASSERT_TRUE(fs::SetCurrentDirectory(before));
}

}  // namespace
}  // namespace qg
