/*
 * Parses a Windows program held in memory, lists its resources and builds a new file with another
 * set of them. The PeImage constructor checks the headers and collects the sections, and the later
 * methods rely on those checks. ReadResources walks the tree of types, names and languages into a
 * flat list; SerializeResources does the reverse for a given section address. WithResources joins
 * the steps: it picks a place for the section, writes the tree there, carries over the data behind
 * the sections and then corrects the header. The loaded bytes in file_ stay as they are, since the
 * new file is built in a separate buffer.
 */
#include "pe_resources.hpp"

#include <algorithm>
#include <limits>
#include <unordered_map>

namespace qgtool {
namespace {

// COFF file header, relative to its start.
constexpr std::size_t kCoffNumberOfSections = 2;
constexpr std::size_t kCoffPointerToSymbolTable = 8;
constexpr std::size_t kCoffSizeOfOptionalHeader = 16;
constexpr std::size_t kCoffHeaderSize = 20;

// Optional header, relative to its start; the same for PE32 and PE32+ up to
// the number of data directories.
constexpr std::uint16_t kMagicPe32 = 0x10B;
constexpr std::uint16_t kMagicPe32Plus = 0x20B;
constexpr std::size_t kOptSizeOfInitializedData = 8;
constexpr std::size_t kOptSectionAlignment = 32;
constexpr std::size_t kOptFileAlignment = 36;
constexpr std::size_t kOptSizeOfImage = 56;
constexpr std::size_t kOptSizeOfHeaders = 60;
constexpr std::size_t kOptCheckSum = 64;

constexpr unsigned kDirectorySecurity = 4;  // its "RVA" is a file offset
constexpr unsigned kDirectoryResource = 2;

// Section header, relative to its start.
constexpr std::size_t kSectionHeaderSize = 40;
// The virtual size is the exact length in memory; the raw size is the space taken in the file,
// padded to the file alignment.
constexpr std::size_t kSecVirtualSize = 8;
constexpr std::size_t kSecVirtualAddress = 12;
constexpr std::size_t kSecSizeOfRawData = 16;
constexpr std::size_t kSecPointerToRawData = 20;
constexpr std::size_t kSecCharacteristics = 36;
constexpr std::uint32_t kResourceSectionFlags = 0x40000040;  // initialized data, readable

// Resource tree.
constexpr std::uint32_t kHighBit = 0x80000000;
// The last four bytes of this header are two 16-bit counts, at 12 for named and at 14 for numbered
// entries.
constexpr std::size_t kDirectoryHeaderSize = 16;
constexpr std::size_t kDirectoryEntrySize = 8;
constexpr std::size_t kDataEntrySize = 16;
constexpr std::size_t kMaxResources = 65536;  // far beyond any real program

// Letters outside a to z are left as they are, so they compare by their plain code unit.
char16_t UpperAscii(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

// The order Windows expects inside a resource directory: names first, in
// ordinal order of their upper-case form, then numbers ascending.
bool KeyLess(const ResourceKey& a, const ResourceKey& b) {
  // With one name and one number, the name is less, whichever side it stands on.
  if (a.IsName() != b.IsName()) return a.IsName();
  if (!a.IsName()) return a.id < b.id;
  const std::size_t common = std::min(a.name.size(), b.name.size());
  for (std::size_t i = 0; i < common; ++i) {
    const char16_t x = UpperAscii(a.name[i]), y = UpperAscii(b.name[i]);
    if (x != y) return x < y;
  }
  // When one name is the start of the other, the shorter goes first: "ICON" before "ICONS". "icon"
  // and "ICON" are equal here, neither being less.
  return a.name.size() < b.name.size();
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A surrogate pair is joined to one code point, and the ++i below consumes its second half.
    // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written as F0 9F 98 80.
    std::uint32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    else if (c >= 0xD800 && c < 0xE000)
      c = 0xFFFD;  // lone surrogate
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | c >> 6);
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | c >> 12);
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | c >> 18);
      out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// A power of two shares no bit with the number below it: 4096 & 4095 is 0. Zero would pass that
// test as well, so it is excluded first.
bool IsPowerOfTwo(std::uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

// One directory of the resource tree as read from the file.
struct DirectoryEntry {
  ResourceKey key;
  std::uint32_t target;  // subdirectory or data entry offset, high bit cleared
  bool is_directory;
};

// Keeps a reference to the bytes, so the caller's buffer must outlive the reader. All offsets
// count from the start of the tree, not from the start of the file or the image.
class ResourceTreeReader {
 public:
  // `tree` holds the bytes from the start of the resource directory to the
  // end of its section.
  explicit ResourceTreeReader(const Bytes& tree) : tree_(tree) {}

  std::vector<DirectoryEntry> ReadDirectory(std::uint32_t offset) const {
    // Named and numbered entries stand in one table, so both counts are added, in size_t because
    // two 16-bit counts can exceed 16 bits.
    const std::size_t count = std::size_t{Get16(tree_, offset + 12, "a resource directory")} +
                              Get16(tree_, offset + 14, "a resource directory");
    // Covers the whole entry table at once, before the loop reads from it.
    CheckRange(tree_, offset + kDirectoryHeaderSize, count * kDirectoryEntrySize, "a resource directory");
    std::vector<DirectoryEntry> entries;
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t at = offset + kDirectoryHeaderSize + i * kDirectoryEntrySize;
      // The high bit of the first word tells a name from a number: 0x80000100 is a name string at
      // offset 0x100, while 0x10 is the ID 16. The high bit of the second word tells a
      // subdirectory from a data entry.
      const std::uint32_t name = Get32(tree_, at);
      const std::uint32_t target = Get32(tree_, at + 4);
      entries.push_back(
          {(name & kHighBit) ? ReadName(name & ~kHighBit) : ResourceKey::Id(static_cast<std::uint16_t>(name)),
           target & ~kHighBit, (target & kHighBit) != 0});
    }
    return entries;
  }

 private:
  ResourceKey ReadName(std::uint32_t offset) const {
    // The length counts UTF-16 units, not bytes, and no terminator follows: a name of 7 units
    // takes 2 + 14 bytes.
    const std::size_t length = Get16(tree_, offset, "a resource name");
    CheckRange(tree_, offset + 2, 2 * length, "a resource name");
    std::u16string name;
    for (std::size_t i = 0; i < length; ++i) name += static_cast<char16_t>(Get16(tree_, offset + 2 + 2 * i));
    if (name.empty()) throw FormatError("the resource tree holds an empty name");
    ResourceKey key;
    key.name = std::move(name);
    return key;
  }

  const Bytes& tree_;
};

// Both group types borrow pointers into the caller's resource list, which must neither change nor
// go away while they are in use.
struct NameGroup {
  const ResourceKey* name;
  std::vector<const Resource*> languages;
};
struct TypeGroup {
  const ResourceKey* type;
  std::vector<NameGroup> names;
};

// Sorts pointers by type, name and language, then opens a new group wherever a key differs from
// the last one. Sorting puts equal keys side by side, so one pass is enough. Names that differ
// only in ASCII case share a group, which keeps the spelling of its first resource.
std::vector<TypeGroup> GroupResources(const std::vector<Resource>& resources) {
  if (resources.size() > kMaxResources) throw FormatError("too many resources for one image");
  std::vector<const Resource*> sorted;
  for (const auto& r : resources) sorted.push_back(&r);
  std::stable_sort(sorted.begin(), sorted.end(), [](const Resource* a, const Resource* b) {
    // Asking both ways round separates "less", "greater" and "equal"; only equal types go on to
    // the names, and only equal names to the languages.
    if (KeyLess(a->type, b->type)) return true;
    if (KeyLess(b->type, a->type)) return false;
    if (KeyLess(a->name, b->name)) return true;
    if (KeyLess(b->name, a->name)) return false;
    return a->language < b->language;
  });
  std::vector<TypeGroup> types;
  for (const Resource* r : sorted) {
    if (types.empty() || !types.back().type->Matches(r->type)) types.push_back({&r->type, {}});
    auto& names = types.back().names;
    if (names.empty() || !names.back().name->Matches(r->name)) names.push_back({&r->name, {}});
    auto& languages = names.back().languages;
    // Duplicates are neighbours after the sort, so comparing with the last language finds each of
    // them. The tree has one leaf per language and could not hold both.
    if (!languages.empty() && languages.back()->language == r->language)
      throw FormatError("two resources share type " + r->type.ToUtf8() + ", name " + r->name.ToUtf8() +
                        " and language " + std::to_string(r->language));
    languages.push_back(r);
  }
  return types;
}

// A directory with 3 entries takes 16 + 3 * 8 = 40 bytes.
std::uint32_t DirectorySize(std::size_t entries) {
  return static_cast<std::uint32_t>(kDirectoryHeaderSize + entries * kDirectoryEntrySize);
}

// Writes just the two counts; the rest of the header stays zero from the buffer's initial fill.
void PutDirectoryHeader(Bytes& out, std::size_t offset, std::size_t named, std::size_t numbered) {
  Put16(out, offset + 12, static_cast<std::uint16_t>(named));
  Put16(out, offset + 14, static_cast<std::uint16_t>(numbered));
}

}  // namespace

ResourceKey ResourceKey::Id(std::uint16_t id) {
  ResourceKey key;
  key.id = id;
  return key;
}

ResourceKey ResourceKey::Name(std::u16string_view name) {
  ResourceKey key;
  key.name = name;
  return key;
}

// Uses the same order as the sort, so grouping and sorting agree on which names are equal.
bool ResourceKey::Matches(const ResourceKey& other) const {
  if (IsName() != other.IsName()) return false;
  if (!IsName()) return id == other.id;
  return !KeyLess(*this, other) && !KeyLess(other, *this);
}

std::string ResourceKey::ToUtf8() const { return IsName() ? Utf16ToUtf8(name) : "#" + std::to_string(id); }

// ---------------------------------------------------------------------------
// Headers
// ---------------------------------------------------------------------------

PeImage::PeImage(Bytes file) : file_(std::move(file)) {
  // The checks go from the outside in: each range is confirmed before fields inside it are read.
  // The 64 bytes are the DOS header, whose last field, at 0x3C, tells where the PE header starts.
  if (file_.size() < 64 || file_[0] != 'M' || file_[1] != 'Z')
    throw FormatError("not a Windows program (no MZ header)");
  const std::uint32_t pe_offset = Get32(file_, 0x3C);
  CheckRange(file_, pe_offset, 4 + kCoffHeaderSize, "the PE header");
  if (file_[pe_offset] != 'P' || file_[pe_offset + 1] != 'E' || file_[pe_offset + 2] || file_[pe_offset + 3])
    throw FormatError("not a PE image (no PE signature)");
  coff_offset_ = pe_offset + 4;
  optional_offset_ = coff_offset_ + kCoffHeaderSize;
  // The size is read from the file because the section table starts right behind the optional
  // header, however long that is.
  const std::size_t optional_size = Get16(file_, coff_offset_ + kCoffSizeOfOptionalHeader);
  CheckRange(file_, optional_offset_, optional_size, "the optional header");

  // A header too short to hold the magic counts as 0 and is refused by the next check.
  const std::uint16_t magic = optional_size >= 2 ? Get16(file_, optional_offset_) : 0;
  if (magic != kMagicPe32 && magic != kMagicPe32Plus) throw FormatError("not a PE32 or PE32+ image");
  is64_ = magic == kMagicPe32Plus;
  // PE32+ has wider address fields, which push the data directories from offset 96 to 112. Their
  // number stands in the four bytes just before them.
  const std::size_t directories_at = is64_ ? 112 : 96;
  if (optional_size < directories_at) throw FormatError("the optional header is too short");
  // The declared number is capped by what fits in the header. A PE32 header of 224 bytes has room
  // for (224 - 96) / 8 = 16, so a claim of 1000 becomes 16.
  directory_count_ = std::min<std::uint32_t>(Get32(file_, optional_offset_ + directories_at - 4),
                                             static_cast<std::uint32_t>((optional_size - directories_at) / 8));

  section_alignment_ = Get32(file_, optional_offset_ + kOptSectionAlignment);
  file_alignment_ = Get32(file_, optional_offset_ + kOptFileAlignment);
  size_of_headers_ = Get32(file_, optional_offset_ + kOptSizeOfHeaders);
  // Both values are used for rounding when a new file is built.
  if (!IsPowerOfTwo(section_alignment_) || !IsPowerOfTwo(file_alignment_))
    throw FormatError("the image's alignments are not powers of two");

  section_table_offset_ = optional_offset_ + optional_size;
  const std::size_t count = Get16(file_, coff_offset_ + kCoffNumberOfSections);
  CheckRange(file_, section_table_offset_, count * kSectionHeaderSize, "the section table");
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = section_table_offset_ + i * kSectionHeaderSize;
    Section s;
    // Kept so that the header can be rewritten in place later.
    s.header_offset = at;
    s.name.assign(reinterpret_cast<const char*>(&file_[at]), 8);
    // The field is padded with zeros, but a name of exactly 8 bytes has no terminator, so the
    // search for a zero may find none.
    s.name.resize(s.name.find('\0') == std::string::npos ? 8 : s.name.find('\0'));
    s.virtual_size = Get32(file_, at + kSecVirtualSize);
    s.virtual_address = Get32(file_, at + kSecVirtualAddress);
    s.raw_size = Get32(file_, at + kSecSizeOfRawData);
    s.raw_offset = Get32(file_, at + kSecPointerToRawData);
    // A section without file data, such as one for zeroed variables, may carry any file offset, so
    // it is not checked. For the others, later code cuts the file at these offsets and relies on
    // this check.
    if (s.raw_size) CheckRange(file_, s.raw_offset, s.raw_size, ("section " + s.name).c_str());
    sections_.push_back(s);
  }
}

std::uint32_t PeImage::StoredChecksum() const { return Get32(file_, optional_offset_ + kOptCheckSum); }

std::uint32_t PeImage::ComputedChecksum() const { return PeChecksum(file_, optional_offset_ + kOptCheckSum); }

// Does not check the index: a caller must know that it is below directory_count_, or it addresses
// bytes behind the directories.
std::size_t PeImage::DataDirectoryOffset(unsigned index) const {
  return optional_offset_ + (is64_ ? 112 : 96) + 8 * index;
}

PeImage::Directory PeImage::DataDirectory(unsigned index) const {
  // A directory the header has no room for reads as an empty one, like one that is present but
  // unused.
  if (index >= directory_count_) return {};
  return {Get32(file_, DataDirectoryOffset(index)), Get32(file_, DataDirectoryOffset(index) + 4)};
}

// Turns an address in the loaded image into a position in the file. With a section at address
// 0x5000, file offset 0x1200 and raw size 0x400, address 0x5010 gives 0x1210, and up to 0x3F0
// bytes may follow. Memory beyond the raw data has no place in the file and is refused.
std::size_t PeImage::FileOffsetOfRva(std::uint32_t rva, std::uint32_t length) const {
  for (const auto& s : sections_) {
    // Compares by subtracting, since rva + length could wrap around in 32 bits.
    if (rva >= s.virtual_address && rva - s.virtual_address < s.raw_size &&
        length <= s.raw_size - (rva - s.virtual_address))
      return s.raw_offset + (rva - s.virtual_address);
  }
  throw FormatError("resource data lies outside the sections of the file");
}

std::size_t PeImage::RawEnd() const {
  // Finds where the headers and section data end; whatever lies behind is overlay. The header size
  // comes unchecked from the file, hence the cap at the file's length.
  std::size_t end = size_of_headers_;
  for (const auto& s : sections_)
    if (s.raw_size) end = std::max<std::size_t>(end, std::size_t{s.raw_offset} + s.raw_size);
  return std::min(end, file_.size());
}

std::uint64_t PeImage::ImageEnd() const {
  // Sums are 64-bit so that an address near 4 GiB cannot wrap. A virtual size of zero means that
  // the raw size counts.
  std::uint64_t end = size_of_headers_;
  for (const auto& s : sections_)
    end =
        std::max<std::uint64_t>(end, std::uint64_t{s.virtual_address} + (s.virtual_size ? s.virtual_size : s.raw_size));
  return end;
}

// Finds the section that can be replaced by one of any length without moving another: it holds the
// resources alone and comes last both in memory and in the file. Otherwise the result is null and
// WithResources appends a section. The pointer leads into sections_, and WithResources later
// compares it by address.
const PeImage::Section* PeImage::ResourceSectionAtEnd() const {
  const Directory dir = DataDirectory(kDirectoryResource);
  if (sections_.empty() || dir.rva == 0) return nullptr;
  const auto by_address = std::max_element(sections_.begin(), sections_.end(), [](const Section& a, const Section& b) {
    return a.virtual_address < b.virtual_address;
  });
  const Section& last = *by_address;
  const bool holds_only_resources = last.name == ".rsrc" && last.virtual_address == dir.rva;
  const bool last_in_file = last.raw_size && std::size_t{last.raw_offset} + last.raw_size == RawEnd() &&
                            std::all_of(sections_.begin(), sections_.end(), [&](const Section& s) {
                              return !s.raw_size || s.raw_offset <= last.raw_offset;
                            });
  return holds_only_resources && last_in_file ? &last : nullptr;
}

// ---------------------------------------------------------------------------
// Reading resources
// ---------------------------------------------------------------------------

std::vector<Resource> PeImage::ReadResources() const {
  const Directory dir = DataDirectory(kDirectoryResource);
  if (dir.rva == 0 || dir.size == 0) return {};
  // The tree may be addressed up to the end of its section, whatever the
  // directory's size says.
  const std::size_t start = FileOffsetOfRva(dir.rva, 0);
  // Extends the end to that of the section holding the start. The lookup above has already thrown
  // if there is none.
  std::size_t end = start;
  for (const auto& s : sections_)
    if (start >= s.raw_offset && start < std::size_t{s.raw_offset} + s.raw_size)
      end = std::max<std::size_t>(end, std::size_t{s.raw_offset} + s.raw_size);
  // Cutting the tree out makes its own offsets, which count from the root directory, usable as
  // indexes.
  const Bytes tree(file_.begin() + start, file_.begin() + end);
  const ResourceTreeReader reader(tree);

  std::vector<Resource> resources;
  std::uint64_t total_bytes = 0;
  // The depth is fixed at three levels, so a directory that points back at itself cannot cause
  // endless recursion; it ends in one of the errors below or at the limits.
  for (const auto& type : reader.ReadDirectory(0)) {
    if (!type.is_directory) throw FormatError("the resource tree is damaged (type without names)");
    for (const auto& name : reader.ReadDirectory(type.target)) {
      if (!name.is_directory) throw FormatError("the resource tree is damaged (name without languages)");
      for (const auto& language : reader.ReadDirectory(name.target)) {
        if (language.is_directory || language.key.IsName())
          throw FormatError("the resource tree is damaged (bad language entry)");
        // This is an address in the image, unlike the offsets inside the tree, so the data may lie
        // in another section.
        const std::uint32_t data_rva = Get32(tree, language.target, "a resource data entry");
        const std::uint32_t size = Get32(tree, language.target + 4, "a resource data entry");
        // Several entries may point at the same bytes, so the file's size does not limit the
        // copies. The total is checked before each copy is made.
        total_bytes += size;
        if (resources.size() == kMaxResources || total_bytes > std::numeric_limits<std::int32_t>::max())
          throw FormatError("the resource tree is damaged (too many resources)");
        // An empty resource may carry any address, so it is not looked up; offset 0 with size 0
        // copies nothing.
        const std::size_t at = size ? FileOffsetOfRva(data_rva, size) : 0;
        resources.push_back({type.key, name.key, language.key.id, Get32(tree, language.target + 8),
                             Bytes(file_.begin() + at, file_.begin() + at + size)});
      }
    }
  }
  return resources;
}

// ---------------------------------------------------------------------------
// Writing resources
// ---------------------------------------------------------------------------

Bytes SerializeResources(const std::vector<Resource>& resources, std::uint32_t section_rva) {
  // Works in two passes: the first gives every part its offset, the second fills one buffer. Both
  // walk types, names and languages in the same order, which is what makes the flat offset lists
  // line up. An empty list gives a root directory with both counts zero.
  const std::vector<TypeGroup> types = GroupResources(resources);

  // Offsets, in the order resource compilers lay the section out: all
  // directories (root, types, names), the data entries, the name strings,
  // then the data, each blob aligned to 8 bytes.
  std::uint64_t pos = DirectorySize(types.size());
  // For one resource with numbered keys the root stands at 0, the type directory at 24, the name
  // directory at 48, the data entry at 72 and the data at 88.
  std::vector<std::uint32_t> type_dirs, name_dirs, data_entries, data_offsets;
  for (const auto& t : types) {
    type_dirs.push_back(static_cast<std::uint32_t>(pos));
    pos += DirectorySize(t.names.size());
  }
  for (const auto& t : types)
    for (const auto& n : t.names) {
      name_dirs.push_back(static_cast<std::uint32_t>(pos));
      pos += DirectorySize(n.languages.size());
    }
  for (const auto& t : types)
    for (const auto& n : t.names)
      for (std::size_t i = 0; i < n.languages.size(); ++i) {
        data_entries.push_back(static_cast<std::uint32_t>(pos));
        pos += kDataEntrySize;
      }
  std::vector<std::pair<const ResourceKey*, std::uint32_t>> strings;  // in layout order
  // Keyed by the address of the key, not its text, so put_entry has to be given the very object
  // that add_string saw; for a copy of a name, at() would throw.
  std::unordered_map<const ResourceKey*, std::uint32_t> string_offsets;
  auto add_string = [&](const ResourceKey& key) {
    if (!key.IsName()) return;
    strings.push_back({&key, static_cast<std::uint32_t>(pos)});
    string_offsets[&key] = static_cast<std::uint32_t>(pos);
    // A 16-bit length and the units without a terminator: "MAIN" takes 2 + 8 = 10 bytes.
    pos += 2 + 2 * key.name.size();
  };
  for (const auto& t : types) {
    add_string(*t.type);
    for (const auto& n : t.names) add_string(*n.name);
  }
  for (const auto& t : types)
    for (const auto& n : t.names)
      for (const Resource* r : n.languages) {
        // Only the start of each blob is rounded up; the gap before it stays zero.
        pos = AlignUp(pos, 8);
        data_offsets.push_back(static_cast<std::uint32_t>(pos));
        pos += r->data.size();
      }
  // pos is 64-bit, so the casts above can have cut a value, but this check throws before one is
  // used. The limit also keeps the high bit of every offset free for the name and subdirectory
  // flags.
  if (pos + section_rva > std::numeric_limits<std::int32_t>::max())
    throw FormatError("the resources are too large for one image");

  // The zero fill supplies the fields and gaps that nothing below writes.
  Bytes out(static_cast<std::size_t>(pos), 0);
  auto put_entry = [&](std::size_t dir, std::size_t index, const ResourceKey& key, std::uint32_t target) {
    const std::size_t at = dir + kDirectoryHeaderSize + index * kDirectoryEntrySize;
    // A name entry holds the offset of its string with the high bit set; a numbered entry holds
    // the ID itself.
    Put32(out, at, key.IsName() ? string_offsets.at(&key) | kHighBit : key.id);
    Put32(out, at + 4, target);
  };

  // The sort puts names first, so the two counts are enough to tell a reader which entries are
  // which.
  const std::size_t named_types =
      std::count_if(types.begin(), types.end(), [](const TypeGroup& g) { return g.type->IsName(); });
  PutDirectoryHeader(out, 0, named_types, types.size() - named_types);
  // These run on across all types and are not reset, since the offset lists are flat. If the first
  // type has 2 names, the first name of the second type uses index 2.
  std::size_t name_index = 0, leaf_index = 0;
  for (std::size_t ti = 0; ti < types.size(); ++ti) {
    const TypeGroup& t = types[ti];
    put_entry(0, ti, *t.type, type_dirs[ti] | kHighBit);
    const std::size_t named =
        std::count_if(t.names.begin(), t.names.end(), [](const NameGroup& g) { return g.name->IsName(); });
    PutDirectoryHeader(out, type_dirs[ti], named, t.names.size() - named);
    for (std::size_t ni = 0; ni < t.names.size(); ++ni, ++name_index) {
      const NameGroup& n = t.names[ni];
      put_entry(type_dirs[ti], ni, *n.name, name_dirs[name_index] | kHighBit);
      PutDirectoryHeader(out, name_dirs[name_index], 0, n.languages.size());
      for (std::size_t li = 0; li < n.languages.size(); ++li, ++leaf_index) {
        const Resource& r = *n.languages[li];
        // No high bit here: it marks the target as a data entry rather than another directory.
        put_entry(name_dirs[name_index], li, ResourceKey::Id(r.language), data_entries[leaf_index]);
        // The one place where the section's address enters the tree, so the result is valid only
        // at that address. Data at offset 88 of a section at 0x5000 gets 0x5058.
        Put32(out, data_entries[leaf_index], section_rva + data_offsets[leaf_index]);
        Put32(out, data_entries[leaf_index] + 4, static_cast<std::uint32_t>(r.data.size()));
        Put32(out, data_entries[leaf_index] + 8, r.code_page);
        std::copy(r.data.begin(), r.data.end(), out.begin() + data_offsets[leaf_index]);
      }
    }
  }
  for (const auto& [key, offset] : strings) {
    Put16(out, offset, static_cast<std::uint16_t>(key->name.size()));
    for (std::size_t i = 0; i < key->name.size(); ++i) Put16(out, offset + 2 + 2 * i, key->name[i]);
  }
  return out;
}

// Adds the file up as little-endian 16-bit words, folds each carry back into the low bits and adds
// the file's length. The words FFFF and 0002 give 0x10001, folded to 2; with 4 bytes of length the
// result is 6.
std::uint32_t PeChecksum(const Bytes& file, std::size_t checksum_offset) {
  auto byte_at = [&](std::size_t i) -> std::uint32_t {
    // The checksum field counts as zero, or the result would depend on the value it replaces. An
    // odd last byte is paired with a zero.
    if (i >= file.size() || (i >= checksum_offset && i < checksum_offset + 4)) return 0;
    return file[i];
  };
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < file.size(); i += 2) {
    sum += byte_at(i) | byte_at(i + 1) << 8;
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint32_t>(sum + file.size());
}

// Copies the image up to where the new resource section goes and fills in
// its section header but for sizes and position.
PeImage::Placement PeImage::ReuseLastSection(const Section& rsrc, Bytes& out) const {
  // Cuts off the old section and everything behind it; AppendOverlay brings the rest back from
  // file_. Header slot and address are kept, and the old raw size is returned so that the header's
  // total can be corrected.
  out.assign(file_.begin(), file_.begin() + rsrc.raw_offset);
  return {rsrc.header_offset, rsrc.virtual_address, rsrc.raw_size};
}

PeImage::Placement PeImage::AppendSection(Bytes& out) const {
  // The new header has to follow the last one directly, since the loader reads the table as one
  // run.
  const std::size_t header_at = section_table_offset_ + sections_.size() * kSectionHeaderSize;
  // The header area ends at the declared header size, the end of the file or the first section
  // data, whichever comes first.
  std::size_t first_raw = std::min<std::size_t>(size_of_headers_, file_.size());
  for (const auto& s : sections_)
    if (s.raw_size) first_raw = std::min<std::size_t>(first_raw, s.raw_offset);
  // Free space must also be zero, because other data, such as a bound import table, can stand
  // behind the section headers. The size test goes first and keeps the scan inside the file.
  const bool room = header_at + kSectionHeaderSize <= first_raw &&
                    std::all_of(file_.begin() + header_at, file_.begin() + header_at + kSectionHeaderSize,
                                [](std::uint8_t b) { return b == 0; });
  if (!room) throw FormatError("no room in the PE header for another section header");
  // With a small alignment the loader wants file offset = address; not worth it.
  if (section_alignment_ < 0x1000)
    throw FormatError("images with a section alignment below 4096 bytes are not supported");
  // The section goes behind everything mapped so far: an image ending at 0x5A10 with an alignment
  // of 0x1000 puts it at 0x6000.
  const std::uint64_t address = AlignUp(ImageEnd(), section_alignment_);
  if (address > std::numeric_limits<std::int32_t>::max()) throw FormatError("the image is too large");

  out.assign(file_.begin(), file_.begin() + RawEnd());
  // Section data must start at a multiple of the file alignment, so the gap is filled with zeros.
  out.resize(AlignUp(out.size(), file_alignment_), 0);
  Put16(out, coff_offset_ + kCoffNumberOfSections, static_cast<std::uint16_t>(sections_.size() + 1));
  std::copy_n(".rsrc\0\0\0", 8, out.begin() + header_at);
  Put32(out, header_at + kSecCharacteristics, kResourceSectionFlags);

  // The old resource section stays mapped, renamed and blanked, so that
  // nothing (a person or a tool searching the file) takes its stale version
  // resource for the real one.
  const Directory old = DataDirectory(kDirectoryResource);
  // Requires the name as well as the address, so a section that carries the resources under
  // another name keeps its content.
  for (const auto& s : sections_)
    if (s.name == ".rsrc" && s.virtual_address == old.rva) {
      // Exactly 8 characters, which fill the name field without a terminator.
      std::copy_n(".oldrsrc", 8, out.begin() + s.header_offset);
      std::fill_n(out.begin() + s.raw_offset, s.raw_size, 0);
    }
  // Nothing is taken out of the image, so the replaced raw size is 0.
  return {header_at, static_cast<std::uint32_t>(address), 0};
}

// Data behind the sections (an overlay, the COFF symbols of an unstripped
// program) moves behind the new section. A signature cannot match the new
// file, so the certificate table is dropped rather than left stale.
void PeImage::AppendOverlay(Bytes& out) const {
  const std::size_t raw_end = RawEnd();
  // An empty range by default, with which the two inserts below copy the whole tail.
  std::size_t cert_begin = raw_end, cert_end = raw_end;
  const Directory cert = DataDirectory(kDirectorySecurity);
  if (cert.size) {
    // The table is cut out only if it lies wholly in the tail. Its directory entry is cleared in
    // either case.
    if (cert.rva >= raw_end && std::size_t{cert.rva} + cert.size <= file_.size()) {
      cert_begin = cert.rva;
      cert_end = std::size_t{cert.rva} + cert.size;
    }
    Put32(out, DataDirectoryOffset(kDirectorySecurity), 0);
    Put32(out, DataDirectoryOffset(kDirectorySecurity) + 4, 0);
  }
  const std::size_t overlay_start = out.size();
  // Two pieces, the data before and behind the certificates.
  out.insert(out.end(), file_.begin() + raw_end, file_.begin() + cert_begin);
  out.insert(out.end(), file_.begin() + cert_end, file_.end());

  // The symbol table is found by its file offset, so the pointer has to move with the data.
  const std::uint32_t symbols = Get32(file_, coff_offset_ + kCoffPointerToSymbolTable);
  if (symbols >= raw_end && symbols < file_.size()) {
    std::size_t moved = overlay_start + (symbols - raw_end);
    // Symbols behind the certificates also move up by the bytes cut out. With the tail moved from
    // 0x3000 to 0x3400 and 0x200 bytes of certificates at its start, symbols at 0x3800 land at
    // 0x3400 + 0x800 - 0x200 = 0x3A00.
    if (symbols >= cert_end) moved -= cert_end - cert_begin;
    if (moved > std::numeric_limits<std::uint32_t>::max()) throw FormatError("the image is too large");
    Put32(out, coff_offset_ + kCoffPointerToSymbolTable, static_cast<std::uint32_t>(moved));
  }
}

// The order of steps matters. The place comes first because the tree stores addresses that depend
// on it, the overlay follows once the section has its padded length, and the checksum is last
// because it covers every other change.
Bytes PeImage::WithResources(const std::vector<Resource>& resources) const {
  if (directory_count_ <= kDirectoryResource) throw FormatError("the image has no resource directory entry");
  const Section* last = ResourceSectionAtEnd();
  Bytes out;
  const Placement place = last ? ReuseLastSection(*last, out) : AppendSection(out);

  const Bytes section = SerializeResources(resources, place.address);
  // Either placement leaves the buffer ending exactly where the section's data belongs.
  const std::size_t raw_offset = out.size();
  out.insert(out.end(), section.begin(), section.end());
  // The section is padded in the file but not in memory: 0x450 bytes with a file alignment of
  // 0x200 give a raw size of 0x600 and a virtual size of 0x450.
  out.resize(AlignUp(out.size(), file_alignment_), 0);
  const auto raw_size = static_cast<std::uint32_t>(out.size() - raw_offset);
  const auto virtual_size = static_cast<std::uint32_t>(section.size());
  Put32(out, place.header_at + kSecVirtualSize, virtual_size);
  Put32(out, place.header_at + kSecVirtualAddress, place.address);
  Put32(out, place.header_at + kSecSizeOfRawData, raw_size);
  Put32(out, place.header_at + kSecPointerToRawData, static_cast<std::uint32_t>(raw_offset));
  AppendOverlay(out);

  std::uint64_t image_end = std::uint64_t{place.address} + virtual_size;
  // The replaced section is left out, since its old length could exceed the new one and keep the
  // image too large. When a section was appended, last is null and all of them count.
  for (const auto& s : sections_)
    if (&s != last)
      image_end = std::max<std::uint64_t>(
          image_end, std::uint64_t{s.virtual_address} + (s.virtual_size ? s.virtual_size : s.raw_size));
  Put32(out, optional_offset_ + kOptSizeOfImage, static_cast<std::uint32_t>(AlignUp(image_end, section_alignment_)));
  const std::size_t initialized_at = optional_offset_ + kOptSizeOfInitializedData;
  // Swaps the old section's share for the new one: 0x2000 - 0x600 + 0x800 = 0x2200.
  Put32(out, initialized_at, Get32(out, initialized_at) - place.replaced_raw_size + raw_size);
  Put32(out, DataDirectoryOffset(kDirectoryResource), place.address);
  Put32(out, DataDirectoryOffset(kDirectoryResource) + 4, virtual_size);
  // Must stay the last write, since any later change to the buffer would make the sum wrong.
  Put32(out, optional_offset_ + kOptCheckSum, PeChecksum(out, optional_offset_ + kOptCheckSum));
  return out;
}

}  // namespace qgtool
