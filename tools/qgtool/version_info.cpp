/*
 * Writes and reads the tree of length-prefixed blocks that makes up a Windows version resource.
 * Building works from the leaves up: each finished child is copied into its parent, so a block's
 * size is known by the time its header is filled in. Reading goes from the root down, keeps each
 * block inside the range of its parent, and then picks the version numbers, translations and
 * string tables out of the parsed tree. Both ways rely on TableName, which ties a string table to
 * its translation. No state is kept between calls.
 */
#include "version_info.hpp"

#include <cstdio>
#include <limits>

namespace qgtool {
namespace {

constexpr std::uint32_t kFixedInfoSignature = 0xFEEF04BD;
// Thirteen 32-bit fields, as FixedFileInfo appends them. ReadVersionResource treats a shorter
// value as having no version numbers.
constexpr std::uint16_t kFixedInfoSize = 52;
constexpr std::uint16_t kBinary = 0;
constexpr std::uint16_t kText = 1;
constexpr std::size_t kBlockHeaderSize = 6;  // wLength, wValueLength, wType
// Bounds the recursion of ParseBlock. The deepest blocks built here, the strings, sit at depth 3
// with the root at 0.
constexpr int kMaxDepth = 8;

std::uint32_t High(const FileVersion& v) { return std::uint32_t{v.parts[0]} << 16 | v.parts[1]; }
std::uint32_t Low(const FileVersion& v) { return std::uint32_t{v.parts[2]} << 16 | v.parts[3]; }
FileVersion FromWords(std::uint32_t high, std::uint32_t low) {
  return {{static_cast<std::uint16_t>(high >> 16), static_cast<std::uint16_t>(high),
           static_cast<std::uint16_t>(low >> 16), static_cast<std::uint16_t>(low)}};
}

void AppendText(Bytes& out, std::u16string_view text) {
  for (char16_t c : text) Append16(out, c);
  Append16(out, 0);
}

// One block: header, key, value, children, each start 32-bit aligned. The
// length covers everything but padding after the last part.
Bytes MakeBlock(std::u16string_view key, std::uint16_t type, std::uint16_t value_length, const Bytes& value,
                const std::vector<Bytes>& children) {
  // The header is reserved as zeros and filled in last, when the size is known. A key of 11
  // characters with a 4-byte value takes 6 + 24 bytes, is padded to 32 and gets length 36.
  // Alignment is relative to this block, which still holds inside the parent because children are
  // placed on 4-byte boundaries.
  Bytes out(kBlockHeaderSize, 0);
  AppendText(out, key);
  if (!value.empty()) {
    PadTo(out, 4);
    out.insert(out.end(), value.begin(), value.end());
  }
  for (const Bytes& child : children) {
    PadTo(out, 4);
    out.insert(out.end(), child.begin(), child.end());
  }
  // Must come before the cast, which would wrap a larger size. A parent contains its children, so
  // the limit also holds for the resource as a whole.
  if (out.size() > std::numeric_limits<std::uint16_t>::max())
    throw FormatError("the version resource is too large (a value is too long)");
  Put16(out, 0, static_cast<std::uint16_t>(out.size()));
  Put16(out, 2, value_length);
  Put16(out, 4, type);
  return out;
}

// The order is fixed by the format: ReadVersionResource finds the versions at byte offsets 8, 12,
// 16 and 20.
Bytes FixedFileInfo(const VersionResource& info) {
  Bytes out;
  Append32(out, kFixedInfoSignature);
  Append32(out, 0x00010000);  // structure version 1.0
  Append32(out, High(info.file_version));
  Append32(out, Low(info.file_version));
  Append32(out, High(info.product_version));
  Append32(out, Low(info.product_version));
  Append32(out, 0x3F);     // file flags mask: all defined flags
  Append32(out, 0);        // file flags: a release build
  Append32(out, 0x40004);  // VOS_NT_WINDOWS32
  Append32(out, 1);        // VFT_APP
  Append32(out, 0);        // subtype
  Append32(out, 0);        // file date, high
  Append32(out, 0);        // file date, low
  return out;
}

// Each half has exactly four hex digits, so eight characters and the terminator fill the buffer.
// Code page 936 is 0x03a8, hence "080403a8" for language 0x0804.
std::u16string TableName(const Translation& t) {
  char text[9];
  std::snprintf(text, sizeof text, "%.4x%.4x", t.language, t.code_page);
  return std::u16string(text, text + 8);
}

// Folds only a to z, enough for "080403A8" to match the lower-case name from TableName; other
// characters must be equal.
bool EqualNoCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto up = [](char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; };
    if (up(a[i]) != up(b[i])) return false;
  }
  return true;
}

struct Block {
  std::u16string key;
  std::uint16_t type = 0;
  Bytes value;  // as stored, clipped to the block
  std::vector<Block> children;

  // The first match wins. The pointer refers into children, so it is valid only while this block
  // lives unchanged.
  const Block* Child(std::u16string_view name) const {
    for (const auto& c : children)
      if (EqualNoCase(c.key, name)) return &c;
    return nullptr;
  }
  // Ends at the first zero or at the end of the value, so a missing terminator does no harm and a
  // single odd byte at the end is ignored.
  std::u16string Text() const {
    std::u16string text;
    for (std::size_t i = 0; i + 1 < value.size(); i += 2) {
      const char16_t c = static_cast<char16_t>(Get16(value, i));
      if (!c) break;
      text += c;
    }
    return text;
  }
};

// Offsets count from the start of data, and limit is the end of the enclosing block. The offset
// must not exceed limit, or the subtraction in the length check would wrap.
Block ParseBlock(const Bytes& data, std::size_t offset, std::size_t limit, int depth) {
  if (depth > kMaxDepth) throw FormatError("the version resource nests too deeply");
  const std::size_t length = Get16(data, offset, "a version block");
  if (length < kBlockHeaderSize || length > limit - offset)
    throw FormatError("the version resource is damaged (bad block length)");
  const std::size_t end = offset + length;
  Block block;
  const std::size_t value_length = Get16(data, offset + 2);
  block.type = Get16(data, offset + 4);

  std::size_t pos = offset + kBlockHeaderSize;
  for (;; pos += 2) {
    if (pos + 2 > end) throw FormatError("the version resource is damaged (unterminated key)");
    const char16_t c = static_cast<char16_t>(Get16(data, pos));
    if (!c) break;
    block.key += c;
  }
  pos = AlignUp(pos + 2, 4);
  // Text values count characters, binary values bytes; some writers count
  // text in bytes too, so a value never reaches past its block.
  const std::size_t value_bytes =
      std::min(block.type == kText ? 2 * value_length : value_length, end > pos ? end - pos : 0);
  // Aligning can move pos past the end: a block of 30 bytes with a key and no value gives 32. Both
  // iterators are therefore clamped to end, which yields an empty value.
  block.value.assign(data.begin() + std::min(pos, end), data.begin() + std::min(pos, end) + value_bytes);
  pos = AlignUp(pos + value_bytes, 4);
  while (pos + kBlockHeaderSize <= end) {
    block.children.push_back(ParseBlock(data, pos, end, depth + 1));
    // The call above has checked that this length is at least 6, so the loop always advances. A
    // rest of fewer than 6 bytes is not parsed.
    pos = AlignUp(pos + Get16(data, pos), 4);
  }
  return block;
}

}  // namespace

std::optional<FileVersion> FileVersion::Parse(std::string_view text) {
  FileVersion version;
  for (std::size_t i = 0; i < 4; ++i) {
    const std::size_t dot = text.find('.');
    // The fourth part takes all that is left, so "1.2.3.4.5" fails on the dot in "4.5". Five
    // digits at most keep the value at or below 99999, so it cannot overflow before the range
    // check.
    const std::string_view part = i < 3 ? text.substr(0, dot) : text;
    if ((i < 3 && dot == std::string_view::npos) || part.empty() || part.size() > 5) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : part) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    if (value > 0xFFFF) return std::nullopt;
    version.parts[i] = static_cast<std::uint16_t>(value);
    if (i < 3) text.remove_prefix(dot + 1);
  }
  return version;
}

std::string FileVersion::ToString() const {
  return std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." + std::to_string(parts[2]) + "." +
         std::to_string(parts[3]);
}

Bytes BuildVersionResource(const VersionResource& info) {
  std::vector<Bytes> strings;
  for (const auto& [key, value] : info.strings) {
    Bytes text;
    AppendText(text, value);
    // The value length counts characters with the terminator, so "1.0" has 4. Without this check
    // 65535 characters would wrap to 0 in the cast.
    if (value.size() + 1 > std::numeric_limits<std::uint16_t>::max())
      throw FormatError("the version resource is too large (a value is too long)");
    strings.push_back(MakeBlock(key, kText, static_cast<std::uint16_t>(value.size() + 1), text, {}));
  }
  const Bytes table = MakeBlock(TableName(info.translation), kText, 0, {}, strings);
  const Bytes string_info = MakeBlock(u"StringFileInfo", kText, 0, {}, {table});

  Bytes pair;
  Append16(pair, info.translation.language);
  Append16(pair, info.translation.code_page);
  const Bytes translation = MakeBlock(u"Translation", kBinary, 4, pair, {});
  const Bytes var_info = MakeBlock(u"VarFileInfo", kText, 0, {}, {translation});

  return MakeBlock(u"VS_VERSION_INFO", kBinary, kFixedInfoSize, FixedFileInfo(info), {string_info, var_info});
}

VersionReadout ReadVersionResource(const Bytes& data) {
  const Block root = ParseBlock(data, 0, data.size(), 0);
  if (root.key != u"VS_VERSION_INFO") throw FormatError("not a version resource");
  VersionReadout out;
  // If this fails, both versions stay empty but translations and strings are still read.
  if (root.value.size() >= kFixedInfoSize && Get32(root.value, 0) == kFixedInfoSignature) {
    out.file_version = FromWords(Get32(root.value, 8), Get32(root.value, 12));
    out.product_version = FromWords(Get32(root.value, 16), Get32(root.value, 20));
  }
  if (const Block* vars = root.Child(u"VarFileInfo"))
    if (const Block* translation = vars->Child(u"Translation"))
      for (std::size_t i = 0; i + 4 <= translation->value.size(); i += 4)
        out.translations.push_back({Get16(translation->value, i), Get16(translation->value, i + 2)});
  if (const Block* strings = root.Child(u"StringFileInfo"))
    for (const Block& table : strings->children) {
      VersionReadout::StringTable t{table.key, {}};
      for (const Block& s : table.children) t.strings.push_back({s.key, s.Text()});
      out.tables.push_back(std::move(t));
    }
  return out;
}

std::optional<std::u16string> VersionReadout::String(std::u16string_view key) const {
  if (translations.empty()) return std::nullopt;
  // Only the first translation decides; a key found solely in another language's table gives
  // nothing.
  const std::u16string wanted = TableName(translations.front());
  for (const auto& table : tables) {
    if (!EqualNoCase(table.name, wanted)) continue;
    for (const auto& [k, value] : table.strings)
      if (EqualNoCase(k, key)) return value;
  }
  return std::nullopt;
}

}  // namespace qgtool
