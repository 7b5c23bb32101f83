#include "support/rar_fixture.hpp"

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace qg::test {
namespace {

const std::string kRar5Signature("Rar!\x1A\x07\x01\x00", 8);
constexpr std::uint64_t kMainBlock = 1;
constexpr std::uint64_t kFileBlock = 2;
constexpr std::uint64_t kEndBlock = 5;

std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

bool WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  return static_cast<bool>(out);
}

bool ReadVint(const std::string& data, std::size_t& pos, std::uint64_t& value) {
  value = 0;
  for (int shift = 0; pos < data.size() && shift < 64; shift += 7) {
    auto byte = static_cast<std::uint8_t>(data[pos++]);
    value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) return true;
  }
  return false;
}

// One block of a RAR5 archive: a CRC32 of its header, the header (from its
// size field on) and an optional data area.
struct Block {
  std::size_t start = 0;         // the CRC32
  std::size_t header_begin = 0;  // the header size field
  std::size_t header_end = 0;
  std::size_t end = 0;           // after the data area
  std::uint64_t type = 0;
};

std::vector<Block> Blocks(const std::string& data) {
  std::vector<Block> blocks;
  if (data.compare(0, kRar5Signature.size(), kRar5Signature) != 0) return blocks;
  std::size_t pos = kRar5Signature.size();
  while (pos + 4 < data.size()) {
    Block block;
    block.start = pos;
    block.header_begin = pos + 4;
    std::size_t p = block.header_begin;
    std::uint64_t header_size = 0, flags = 0, extra_size = 0, data_size = 0;
    if (!ReadVint(data, p, header_size)) break;
    block.header_end = p + header_size;
    if (!ReadVint(data, p, block.type) || !ReadVint(data, p, flags)) break;
    if ((flags & 0x1) && !ReadVint(data, p, extra_size)) break;
    if ((flags & 0x2) && !ReadVint(data, p, data_size)) break;
    block.end = block.header_end + data_size;
    if (block.end > data.size()) break;
    blocks.push_back(block);
    pos = block.end;
    if (block.type == kEndBlock) break;
  }
  return blocks;
}

void MendHeaderCrc(std::string& data, const Block& block) {
  uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(data.data() + block.header_begin),
                    static_cast<uInt>(block.header_end - block.header_begin));
  for (int i = 0; i < 4; ++i) data[block.start + i] = static_cast<char>((crc >> (8 * i)) & 0xFF);
}

// Where a file block's file flags and compression information lie: after
// the common header fields, the file flags, sizes and attributes and the
// optional time and CRC32.
struct FileFieldPositions {
  std::size_t flags = 0;
  std::size_t compression = 0;
};

bool FindFileFields(const std::string& data, const Block& block, FileFieldPositions& at) {
  std::size_t p = block.header_begin;
  std::uint64_t value = 0, flags = 0, file_flags = 0;
  if (!ReadVint(data, p, value) || !ReadVint(data, p, value) || !ReadVint(data, p, flags)) return false;
  if ((flags & 0x1) && !ReadVint(data, p, value)) return false;
  if ((flags & 0x2) && !ReadVint(data, p, value)) return false;
  at.flags = p;
  if (!ReadVint(data, p, file_flags) || !ReadVint(data, p, value) || !ReadVint(data, p, value)) return false;
  if (file_flags & 0x2) p += 4;  // modification time
  if (file_flags & 0x4) p += 4;  // data CRC32
  at.compression = p;
  return p < block.header_end;
}

// A main header with no archive flags and one metadata field: its flags say
// "original name follows", and the name's length is 0.
std::string MainHeaderWithEmptyOriginalName() {
  const std::string header("\x08"       // header size
                           "\x01\x01"   // main header, extra area present
                           "\x04\x00"   // extra area size, archive flags
                           "\x03\x02"   // field size, metadata field
                           "\x01\x00",  // original name present, name length 0
                           9);
  std::string block(4, '\0');  // the CRC32, mended below
  return block + header;
}

}  // namespace

bool RarAvailable() { return std::system("command -v rar >/dev/null 2>&1") == 0; }

bool MakeRar(const std::string& source_dir, const std::vector<std::string>& entries,
             const std::string& archive_path, const std::string& options) {
  std::string command = "cd " + Quote(source_dir) + " && rar a -idq -y -qo- -r " + options + " " + Quote(archive_path);
  for (const std::string& entry : entries) command += " " + Quote(entry);
  command += " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

bool RenameRarEntry(const std::string& archive_path, const std::string& from, const std::string& to) {
  if (from.size() != to.size()) return false;
  std::string data = ReadAll(archive_path);
  for (const Block& block : Blocks(data)) {
    if (block.type != kFileBlock) continue;
    std::size_t at = data.find(from, block.header_begin);
    if (at == std::string::npos || at + from.size() > block.header_end) continue;
    data.replace(at, to.size(), to);
    MendHeaderCrc(data, block);
    return WriteAll(archive_path, data);
  }
  return false;
}

bool DropRarEntries(const std::string& archive_path) {
  const std::string data = ReadAll(archive_path);
  std::vector<Block> blocks = Blocks(data);
  if (blocks.empty() || blocks.back().type != kEndBlock) return false;
  std::string kept = kRar5Signature;
  for (const Block& block : blocks) {
    if (block.type != kFileBlock) kept += data.substr(block.start, block.end - block.start);
  }
  return WriteAll(archive_path, kept);
}

bool SetRarDictionary(const std::string& archive_path, unsigned exponent) {
  std::string data = ReadAll(archive_path);
  bool changed = false;
  for (const Block& block : Blocks(data)) {
    FileFieldPositions at;
    if (block.type != kFileBlock || !FindFileFields(data, block, at)) continue;
    // A compressed entry's information takes two bytes (the method sits in
    // bits 7 to 9); the dictionary exponent is bits 10 to 13.
    std::size_t end = at.compression;
    std::uint64_t info = 0;
    if (!ReadVint(data, end, info) || end - at.compression != 2) continue;
    info = (info & ~(std::uint64_t{0xF} << 10)) | (std::uint64_t{exponent & 0xF} << 10);
    data[at.compression] = static_cast<char>((info & 0x7F) | 0x80);
    data[at.compression + 1] = static_cast<char>(info >> 7);
    MendHeaderCrc(data, block);
    changed = true;
  }
  return changed && WriteAll(archive_path, data);
}

bool MarkRarSizesUnknown(const std::string& archive_path) {
  std::string data = ReadAll(archive_path);
  bool changed = false;
  for (const Block& block : Blocks(data)) {
    FileFieldPositions at;
    if (block.type != kFileBlock || !FindFileFields(data, block, at)) continue;
    if (static_cast<std::uint8_t>(data[at.flags]) & 0x80) continue;  // not one byte
    data[at.flags] = static_cast<char>(data[at.flags] | 0x08);       // size unknown
    MendHeaderCrc(data, block);
    changed = true;
  }
  return changed && WriteAll(archive_path, data);
}

bool GiveRarEmptyOriginalName(const std::string& archive_path) {
  std::string data = ReadAll(archive_path);
  for (const Block& block : Blocks(data)) {
    if (block.type != kMainBlock) continue;
    data.replace(block.start, block.end - block.start, MainHeaderWithEmptyOriginalName());
    MendHeaderCrc(data, Blocks(data).front());
    return WriteAll(archive_path, data);
  }
  return false;
}

}  // namespace qg::test
