/*
 * Checks the MD5 routines at three levels: digests of bytes in memory, digests of files read in
 * chunks with a progress callback, and the hex text of a digest. The in-memory routine is first
 * tied to known digests, and the file tests then use it as their reference for generated content.
 * The file tests also fix the failure rules: a missing path or a folder gives an all-zero digest,
 * while a file that exists but cannot be opened throws. In neither case is the callback run.
 */
#include "archive/md5.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace qg {
namespace {

using test::TempDir;

std::string Md5Text(const std::string& bytes) { return MD5Print(MD5Bytes(bytes.data(), bytes.size())); }

TEST(MD5Bytes, MatchesTheReferenceVectors) {
  const struct {
    std::string input;
    std::string digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : cases) EXPECT_EQ(Md5Text(c.input), c.digest) << "input: " << c.input;
}

TEST(MD5Bytes, PaddingAroundTheBlockEdges) {
  // 55, 56 and 64 bytes put the length into the same block, the next block,
  // and behind a full block; checked against coreutils md5sum.
  EXPECT_EQ(Md5Text(std::string(55, 'a')), "ef1772b6dff9a122358552954ad0df65");
  // Padding adds one marker byte and an 8-byte length: 55 + 9 = 64 just fills a block, while 56 +
  // 9 = 65 spills into a second one.
  EXPECT_EQ(Md5Text(std::string(56, 'a')), "3b0c8ac703f828b04c6c197006d17218");
  EXPECT_EQ(Md5Text(std::string(64, 'a')), "014842d480b571495a4a0363793f7367");
}

TEST(MD5File, LargeFileMatchesTheKnownDigest) {
  // A million "a": many chunks and many blocks per chunk, against the
  // published digest rather than our own byte-string routine.
  TempDir dir;
  // With chunks of 16384 bytes this takes 61 full chunks and a last one of 576 bytes, so the state
  // must carry over correctly between chunks.
  dir.WriteFile("million.bin", std::string(1000000, 'a'));
  EXPECT_EQ(MD5Print(MD5File(PathFromUtf8(dir.Join("million.bin")))), "7707d6ae4e027c70eea2a935c2296f21");
}

// A file size and the exact sequence of percentages the callback must receive for it.
struct FileCase {
  std::size_t size;
  std::vector<int> calls;
};

TEST(MD5File, ReportsProgressPerChunk) {
  // The sequence is a 0 at the start, one value after each chunk of up to 16384 bytes, and a
  // closing 0. For 32768 bytes the two chunks give 50 and 100. An empty file has no chunk, so only
  // the two zeros remain.
  const FileCase cases[] = {
      {0, {0, 0}},
      {100, {0, 100, 0}},
      {16384, {0, 100, 0}},
      {32768, {0, 50, 100, 0}},
      {16384 * 8, {0, 12, 25, 38, 50, 62, 75, 88, 100, 0}},  // 12.5 -> 12, 37.5 -> 38: halves to even
      {16385, {0, 100, 100, 0}},                               // 99.99 rounds up
  };
  TempDir dir;
  for (const FileCase& c : cases) {
    std::string content(c.size, '\0');
    // i * 7 alone repeats every 256 bytes, which would make all full chunks identical. The i / 251
    // term makes them differ, so a chunk read twice or out of order changes the digest.
    for (std::size_t i = 0; i < c.size; ++i) content[i] = static_cast<char>(i * 7 + i / 251);
    dir.WriteFile("file.bin", content);
    std::vector<int> calls;
    Md5Digest digest = MD5File(PathFromUtf8(dir.Join("file.bin")), [&calls](int percent) { calls.push_back(percent); });
    EXPECT_EQ(calls, c.calls) << "size " << c.size;
    EXPECT_EQ(digest, MD5Bytes(content.data(), content.size())) << "size " << c.size;
  }
}

TEST(MD5File, MissingFileOrFolderGivesZerosAndNoCallback) {
  TempDir dir;
  dir.MakeFolder("folder");
  for (const Path& path : {PathFromUtf8(dir.Join("missing.bin")), PathFromUtf8(dir.Join("folder")), Path()}) {
    int calls = 0;
    Md5Digest digest = MD5File(path, [&calls](int) { ++calls; });
    EXPECT_EQ(digest, Md5Digest{}) << PathToUtf8(path);
    EXPECT_EQ(calls, 0) << PathToUtf8(path);
    // The text form does not signal the failure either: it returns 32 zeros, which a caller can
    // only tell apart by knowing that value.
    EXPECT_EQ(MD5FileText(path), std::string(32, '0'));
  }
}

TEST(MD5File, UnopenableFileThrowsBeforeAnyCallback) {
  // A socket is there and is no folder, but no one can open it as a file.
  TempDir dir;
  const std::string path = dir.Join("socket");
  int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Strictly less, because strcpy below also writes the terminating zero.
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, path.c_str());
  // bind creates the socket's entry in the file system, so from here on the path exists.
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  int calls = 0;
  try {
    // The file has to be opened before the opening 0 is reported, or calls would not stay at zero.
    MD5File(PathFromUtf8(path), [&calls](int) { ++calls; });
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find(path), std::string::npos) << error.what();
  }
  EXPECT_EQ(calls, 0);
  ::close(sock);
}

TEST(MD5FileText, IsLowerCaseHexOfTheWholeFile) {
  TempDir dir;
  dir.WriteFile("list.xml", "abc");
  EXPECT_EQ(MD5FileText(PathFromUtf8(dir.Join("list.xml"))), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(MD5Print, WritesHighNibbleFirst) {
  Md5Digest digest{};
  digest[0] = 0xA5;
  digest[15] = 0x0F;
  // The low byte 0x0F must keep its leading zero; the 14 untouched bytes between give the 28
  // zeros.
  EXPECT_EQ(MD5Print(digest), "a5" + std::string(28, '0') + "0f");
}

}  // namespace
}  // namespace qg
