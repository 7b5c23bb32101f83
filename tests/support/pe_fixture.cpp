/*
 * Builds a PE image in one byte buffer. BuildPe lists the sections, gives each an address and a
 * file offset, and only then writes headers, section bytes, overlay and certificate.
 * FixtureResourceSection is called during that layout because its data entries hold image-relative
 * addresses, so the section's own address must already be known. Both write through Set16 and
 * Set32, which store little-endian values and grow the buffer when a field lies past its end.
 */
#include "support/pe_fixture.hpp"

#include <map>
#include <tuple>

namespace qg::test {
namespace {

using qgtool::Bytes;
using qgtool::Resource;
using qgtool::ResourceKey;

constexpr std::uint32_t kSectionAlignment = 0x1000;
constexpr std::uint32_t kFileAlignment = 0x200;

void Set16(Bytes& b, std::size_t at, std::uint32_t v) {
  if (b.size() < at + 2) b.resize(at + 2);
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void Set32(Bytes& b, std::size_t at, std::uint32_t v) {
  Set16(b, at, v & 0xFFFF);
  Set16(b, at + 2, v >> 16);
}
// Rounds up to a multiple of `a`, which must not be 0: Align(0x300, 0x200) is 0x400, and 0 stays
// 0.
std::uint32_t Align(std::uint32_t v, std::uint32_t a) { return (v + a - 1) / a * a; }

// Names sort before numbers; the fixture's names are upper case already.
using Key = std::tuple<int, std::uint16_t, std::u16string>;
// The unused part of the key is held constant, so two names compare by text alone and two numbers
// by id alone.
Key KeyOf(const ResourceKey& k) { return k.IsName() ? Key{0, 0, k.name} : Key{1, k.id, u""}; }

// BuildPe fills in rva and raw_offset, and for ".rsrc" also the data, once the preceding sections
// are laid out.
struct Section {
  const char* name;
  Bytes data;
  std::uint32_t characteristics;
  std::uint32_t rva = 0;
  std::uint32_t raw_offset = 0;
};

}  // namespace

Bytes FixtureCode() {
  Bytes code(0x300);
  // The first byte is 0xC3, an x86 `ret`, and BuildPe's entry point is the start of this section.
  for (std::size_t i = 0; i < code.size(); ++i) code[i] = static_cast<std::uint8_t>(0xC3 ^ (i * 7));
  return code;
}

Bytes FixtureResourceSection(const std::vector<Resource>& resources, std::uint32_t rva) {
  std::map<Key, std::map<Key, std::map<std::uint16_t, const Resource*>>> tree;
  // The tree borrows pointers into `resources`. A later resource with the same type, name and
  // language replaces the earlier one.
  for (const auto& r : resources) tree[KeyOf(r.type)][KeyOf(r.name)][r.language] = &r;

  Bytes out;
  std::vector<std::pair<std::size_t, std::u16string>> name_fields;  // entry to patch, name
  std::vector<std::pair<std::size_t, const Resource*>> data_entries;

  // Reserves the 16-byte header and all 8-byte entries at once, since children are appended before
  // the later entries are filled. A root with one entry takes 24 bytes, so the first type
  // directory starts at offset 24.
  auto append_directory = [&](std::size_t named, std::size_t total) {
    const std::size_t at = out.size();
    out.resize(at + 16 + 8 * total);
    Set16(out, at + 12, static_cast<std::uint32_t>(named));
    Set16(out, at + 14, static_cast<std::uint32_t>(total - named));
    return at;
  };
  // `target` is an offset from the section start. A named entry's first field stays 0 until the
  // strings are placed after the whole tree.
  auto put_entry = [&](std::size_t dir, std::size_t index, const Key& key, std::uint32_t target) {
    const std::size_t at = dir + 16 + 8 * index;
    if (std::get<0>(key) == 0)
      name_fields.push_back({at, std::get<2>(key)});
    else
      Set32(out, at, std::get<1>(key));
    Set32(out, at + 4, target);
  };
  auto count_named = [](const auto& level) {
    std::size_t n = 0;
    for (const auto& [key, _] : level) n += std::get<0>(key) == 0;
    return n;
  };

  const std::size_t root = append_directory(count_named(tree), tree.size());
  std::size_t ti = 0;
  for (const auto& [type, names] : tree) {
    const std::size_t type_dir = append_directory(count_named(names), names.size());
    // The high bit says the target is another directory; the language entries below leave it clear
    // because they lead to a data entry.
    put_entry(root, ti++, type, static_cast<std::uint32_t>(type_dir) | 0x80000000u);
    std::size_t ni = 0;
    for (const auto& [name, languages] : names) {
      const std::size_t name_dir = append_directory(0, languages.size());
      put_entry(type_dir, ni++, name, static_cast<std::uint32_t>(name_dir) | 0x80000000u);
      std::size_t li = 0;
      for (const auto& [language, resource] : languages) {
        const std::size_t entry = out.size();
        out.resize(entry + 16);
        data_entries.push_back({entry, resource});
        put_entry(name_dir, li++, Key{1, language, u""}, static_cast<std::uint32_t>(entry));
      }
    }
  }
  for (const auto& [field, name] : name_fields) {
    const std::size_t at = out.size();
    // The string is stored as a count of UTF-16 units followed by the units, without a terminator.
    Set16(out, at, static_cast<std::uint32_t>(name.size()));
    for (std::size_t i = 0; i < name.size(); ++i) Set16(out, at + 2 + 2 * i, name[i]);
    Set32(out, field, static_cast<std::uint32_t>(at) | 0x80000000u);
  }
  for (const auto& [entry, resource] : data_entries) {
    out.resize(Align(static_cast<std::uint32_t>(out.size()), 4));
    // Unlike the directory offsets, this is an image address: with rva 0x2000 and data at offset
    // 0x5C it becomes 0x205C.
    Set32(out, entry, rva + static_cast<std::uint32_t>(out.size()));
    Set32(out, entry + 4, static_cast<std::uint32_t>(resource->data.size()));
    Set32(out, entry + 8, resource->code_page);
    out.insert(out.end(), resource->data.begin(), resource->data.end());
  }
  return out;
}

Bytes BuildPe(const PeFixture& fx) {
  std::vector<Section> sections;
  sections.push_back({".text", FixtureCode(), 0x60000020});
  Bytes relocs(0x20, 0xAB);
  const bool with_resources = !fx.resources.empty();
  if (!fx.resources_last) sections.push_back({".rsrc", {}, 0x40000040});
  sections.push_back({".reloc", relocs, 0x42000040});
  if (fx.resources_last) sections.push_back({".rsrc", {}, 0x40000040});
  if (!with_resources) std::erase_if(sections, [](const Section& s) { return std::string(s.name) == ".rsrc"; });

  // Addresses and file offsets advance separately. With 0x400 bytes of headers, ".text" (0x300
  // bytes) gets rva 0x1000 and offset 0x400, and the next section gets 0x2000 and 0x800.
  std::uint32_t rva = kSectionAlignment, raw = Align(fx.size_of_headers, kFileAlignment);
  for (auto& s : sections) {
    s.rva = rva;
    if (std::string(s.name) == ".rsrc") s.data = FixtureResourceSection(fx.resources, rva);
    s.raw_offset = raw;
    rva += Align(static_cast<std::uint32_t>(s.data.size()), kSectionAlignment);
    raw += Align(static_cast<std::uint32_t>(s.data.size()), kFileAlignment);
  }

  // Sized for headers and padded sections, so gaps are zero and the overlay can later be appended
  // at the end. Three sections in a 64-bit image need 128 + 24 + 240 + 120 = 512 header bytes.
  Bytes out(raw, 0);
  out[0] = 'M';
  out[1] = 'Z';
  Set32(out, 0x3C, kFixturePeOffset);
  out[kFixturePeOffset] = 'P';
  out[kFixturePeOffset + 1] = 'E';
  const std::size_t coff = kFixtureCoffOffset, opt = kFixtureOptionalOffset;
  const std::uint32_t optional_size = fx.is64 ? 240 : 224;
  Set16(out, coff, fx.is64 ? 0x8664 : 0x14C);
  Set16(out, coff + 2, static_cast<std::uint32_t>(sections.size()));
  Set16(out, coff + 16, optional_size);
  Set16(out, coff + 18, fx.is64 ? 0x22 : 0x102);
  Set16(out, opt, fx.is64 ? 0x20B : 0x10B);
  Set32(out, opt + 4, Align(static_cast<std::uint32_t>(FixtureCode().size()), kFileAlignment));
  Set32(out, opt + 16, 0x1000);  // entry point
  Set32(out, opt + 20, 0x1000);  // base of code
  Set32(out, opt + 24, fx.is64 ? 0x40000000 : 0x400000);
  Set32(out, opt + 32, kSectionAlignment);
  Set32(out, opt + 36, kFileAlignment);
  Set16(out, opt + 40, 6);
  Set16(out, opt + 48, 6);
  // After the layout loop, rva is the aligned end of the last section, which is the image size.
  Set32(out, opt + 56, rva);
  Set32(out, opt + 60, fx.size_of_headers);
  Set16(out, opt + 68, 3);  // console
  Set16(out, opt + 70, 0x140);
  // Sixteen 8-byte directories end the optional header: 112 + 128 = 240, or 96 + 128 = 224. Their
  // count sits in the four bytes before them.
  const std::size_t directories = opt + (fx.is64 ? 112 : 96);
  Set32(out, directories - 4, 16);

  std::size_t header = opt + optional_size;
  std::uint32_t initialized = 0;
  for (const auto& s : sections) {
    std::copy(s.name, s.name + std::string(s.name).size(), out.begin() + header);
    Set32(out, header + 8, static_cast<std::uint32_t>(s.data.size()));
    Set32(out, header + 12, s.rva);
    Set32(out, header + 16, Align(static_cast<std::uint32_t>(s.data.size()), kFileAlignment));
    Set32(out, header + 20, s.raw_offset);
    Set32(out, header + 36, s.characteristics);
    std::copy(s.data.begin(), s.data.end(), out.begin() + s.raw_offset);
    if (std::string(s.name) == ".rsrc") {
      Set32(out, directories + 8 * 2, s.rva);
      Set32(out, directories + 8 * 2 + 4, static_cast<std::uint32_t>(s.data.size()));
    }
    // 0x40 marks initialized data, so ".text" is not counted.
    if (s.characteristics & 0x40) initialized += Align(static_cast<std::uint32_t>(s.data.size()), kFileAlignment);
    header += 40;
  }
  Set32(out, opt + 8, initialized);

  if (fx.symbols_in_overlay) {
    // Must run before the overlay is appended, while out.size() is still the overlay's start.
    Set32(out, coff + 8, static_cast<std::uint32_t>(out.size()));
    Set32(out, coff + 12, 1);
  }
  out.insert(out.end(), fx.overlay.begin(), fx.overlay.end());
  if (!fx.certificate.empty()) {
    out.resize(Align(static_cast<std::uint32_t>(out.size()), 8));
    // The certificate directory holds a file offset, not an image address, as the table is not
    // mapped with the sections.
    Set32(out, directories + 8 * 4, static_cast<std::uint32_t>(out.size()));
    Set32(out, directories + 8 * 4 + 4, static_cast<std::uint32_t>(fx.certificate.size()));
    out.insert(out.end(), fx.certificate.begin(), fx.certificate.end());
  }
  return out;
}

}  // namespace qg::test
