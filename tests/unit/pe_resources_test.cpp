// Reading and rewriting the resources of PE images (qgtool).
#include "qgtool/pe_resources.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/pe_fixture.hpp"

namespace {

using namespace qgtool;
using qg::test::BuildPe;
using qg::test::PeFixture;

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A set like the launcher's: a version resource, an icon group, a manifest,
// a named type with a named resource, and a resource in two languages.
std::vector<Resource> SampleResources() {
  // The fields are type, name, language, code page and data. The last two resources share type and
  // name and differ in language, which makes the third level of the tree hold two entries. No
  // type, name and language occur together twice, because WithResources refuses that.
  return {
      {ResourceKey::Id(16), ResourceKey::Id(1), 0x0409, 0, Text("old version block")},
      {ResourceKey::Id(14), ResourceKey::Name(u"MAINICON"), 0x0409, 0, Text("icon group")},
      {ResourceKey::Id(24), ResourceKey::Id(1), 0x0409, 0, Text("<assembly/>")},
      {ResourceKey::Name(u"DATA"), ResourceKey::Name(u"ZETHDATA"), 0x0804, 0, Text("MZ game client")},
      {ResourceKey::Id(6), ResourceKey::Id(7), 0x0409, 1252, Text("strings en")},
      {ResourceKey::Id(6), ResourceKey::Id(7), 0x0804, 936, Text("strings zh!")},
  };
}

// Order-independent comparison of resource sets.
std::vector<std::string> Describe(const std::vector<Resource>& resources) {
  // Gives one text per resource with all five fields, then sorts them, because the tree order
  // differs from the order of the input. A language shows in decimal: 0x0409 reads 1033.
  std::vector<std::string> out;
  for (const auto& r : resources)
    out.push_back(r.type.ToUtf8() + "/" + r.name.ToUtf8() + "/" + std::to_string(r.language) + "/" +
                  std::to_string(r.code_page) + "/" + std::string(r.data.begin(), r.data.end()));
  std::sort(out.begin(), out.end());
  return out;
}

std::uint32_t At32(const Bytes& b, std::size_t at) { return Get32(b, at); }

// The parts of a 40-byte section header that the layout checks need: sizes and positions in memory
// (vsize, va) and in the file (raw_size, raw_offset).
struct SectionView {
  std::string name;
  std::uint32_t vsize, va, raw_size, raw_offset;
};

std::vector<SectionView> Sections(const Bytes& image) {
  const std::size_t coff = qg::test::kFixtureCoffOffset;
  // The section table follows the optional header, whose length differs between PE32 and PE32+. It
  // is therefore read from the COFF header, at offset 16; the number of sections is at offset 2.
  const std::size_t table = qg::test::kFixtureOptionalOffset + Get16(image, coff + 16);
  std::vector<SectionView> out;
  for (std::size_t i = 0; i < Get16(image, coff + 2); ++i) {
    const std::size_t h = table + 40 * i;
    std::string name(reinterpret_cast<const char*>(&image[h]), 8);
    // A name shorter than eight bytes is padded with zeros. One that fills all eight has no
    // terminator: find gives npos, and min keeps the full length.
    name.resize(std::min(name.find('\0'), name.size()));
    out.push_back({name, At32(image, h + 8), At32(image, h + 12), At32(image, h + 16), At32(image, h + 20)});
  }
  return out;
}

// What the Windows loader relies on: aligned, ordered, non-overlapping
// sections, SizeOfImage covering them, the resource directory inside the
// resource section, and a correct checksum.
void ExpectSoundLayout(const Bytes& image, bool is64) {
  // The fixed offsets used here (32 and 36 for the alignments, 56 for SizeOfImage, 64 for the
  // checksum) are the same in PE32 and PE32+. Just the data directories start at different places.
  const std::size_t opt = qg::test::kFixtureOptionalOffset;
  const std::uint32_t section_alignment = At32(image, opt + 32), file_alignment = At32(image, opt + 36);
  const auto sections = Sections(image);
  // A failed ASSERT leaves this helper but not the test that called it. The code below needs at
  // least one section for back().
  ASSERT_FALSE(sections.empty());
  for (std::size_t i = 0; i < sections.size(); ++i) {
    const auto& s = sections[i];
    SCOPED_TRACE(s.name);
    EXPECT_EQ(s.va % section_alignment, 0u);
    EXPECT_EQ(s.raw_offset % file_alignment, 0u);
    EXPECT_EQ(s.raw_size % file_alignment, 0u);
    EXPECT_LE(std::size_t{s.raw_offset} + s.raw_size, image.size());
    if (i > 0) {
      const auto& p = sections[i - 1];
      // The larger of the two sizes counts, rounded up to whole pages of the image. With an
      // alignment of 0x1000, a vsize of 0x1200 and a raw size of 0x1400, the next section starts
      // at least 0x2000 further on.
      EXPECT_GE(s.va, p.va + AlignUp(std::max(p.vsize, p.raw_size), section_alignment));
      EXPECT_GE(s.raw_offset, p.raw_offset + p.raw_size);
    }
  }
  const auto& last = sections.back();
  // An exact match, not just a lower bound: SizeOfImage is the end of the last section in memory,
  // rounded up to the section alignment.
  EXPECT_EQ(At32(image, opt + 56), AlignUp(last.va + last.vsize, section_alignment));
  // The wider fields of PE32+ push the directories from 96 to 112. Each takes 8 bytes, an RVA and
  // a size, and resources are number 2, hence the 16 and 20 below.
  const std::size_t dirs = opt + (is64 ? 112 : 96);
  const std::uint32_t rsrc_rva = At32(image, dirs + 16), rsrc_size = At32(image, dirs + 20);
  const auto rsrc = std::find_if(sections.begin(), sections.end(), [](const auto& s) { return s.name == ".rsrc"; });
  ASSERT_NE(rsrc, sections.end());
  EXPECT_EQ(rsrc_rva, rsrc->va);
  EXPECT_LE(rsrc_size, rsrc->vsize);
  // The stored checksum is compared with one computed over the finished image. PeChecksum leaves
  // out the field at the given offset, so the value already stored there does not disturb the sum.
  EXPECT_EQ(At32(image, opt + 64), PeChecksum(image, opt + 64));
}

Bytes SectionBytes(const Bytes& image, const std::string& name) {
  // Returns the raw bytes with their padding up to the file alignment, from the first section of
  // that name. Without such a section the result is empty.
  for (const auto& s : Sections(image))
    if (s.name == name) return Bytes(image.begin() + s.raw_offset, image.begin() + s.raw_offset + s.raw_size);
  return {};
}

TEST(PeResources, ReadsATreeWrittenByAnotherWriter) {
  // The tree comes from the fixture's builder and not from WithResources, so a mistake shared by
  // the reader and the serializer of qgtool cannot hide here.
  for (bool is64 : {false, true}) {
    SCOPED_TRACE(is64 ? "PE32+" : "PE32");
    PeFixture fx;
    fx.is64 = is64;
    fx.resources = SampleResources();
    const PeImage image(BuildPe(fx));
    EXPECT_EQ(image.Is64(), is64);
    EXPECT_EQ(Describe(image.ReadResources()), Describe(SampleResources()));
  }
}

TEST(PeResources, ImageWithoutResourcesHasNone) {
  // The default fixture has no resources. Reading then gives an empty list and no FormatError.
  PeFixture fx;
  EXPECT_TRUE(PeImage(BuildPe(fx)).ReadResources().empty());
}

// Every way the new section can be placed, for both formats: after a
// relocation section (appended), as the last section (rewritten in place),
// and into an image that had no resources.
struct LayoutCase {
  const char* name;
  bool is64;
  bool resources_last;
  bool had_resources;
  // The fixture has three sections with resources and two without. Appending leaves the old
  // section in the table, so 3 + 1 = 4; in place it stays at 3; without earlier resources it is 2
  // + 1 = 3.
  std::size_t sections_after;
};

TEST(PeResources, RewrittenImageKeepsItsSectionsAndReadsBack) {
  const LayoutCase cases[] = {
      {"PE32+, appended", true, false, true, 4},
      {"PE32, appended", false, false, true, 4},
      {"PE32+, in place", true, true, true, 3},
      {"PE32, in place", false, true, true, 3},
      {"PE32+, no resources before", true, false, false, 3},
  };
  std::vector<Resource> wanted = SampleResources();
  wanted[0].data = Bytes(5000, 0x5A);  // grows the section past one file alignment
  // A new type with a new name, and no data at all: it must still come back as a resource of
  // length zero.
  wanted.push_back({ResourceKey::Name(u"ABC"), ResourceKey::Name(u"ABCD"), 0, 0, Text("")});

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PeFixture fx;
    fx.is64 = c.is64;
    fx.resources_last = c.resources_last;
    if (c.had_resources) fx.resources = SampleResources();
    fx.overlay = Text("appended overlay data");
    const Bytes original = BuildPe(fx);

    // The rewrite returns a new image, so original is still there for the comparisons of code and
    // relocations.
    const Bytes rewritten = PeImage(original).WithResources(wanted);
    ExpectSoundLayout(rewritten, c.is64);
    EXPECT_EQ(Sections(rewritten).size(), c.sections_after);
    EXPECT_EQ(Describe(PeImage(rewritten).ReadResources()), Describe(wanted));
    // Code, relocations and the overlay are untouched.
    EXPECT_EQ(SectionBytes(rewritten, ".text"), SectionBytes(original, ".text"));
    EXPECT_EQ(SectionBytes(rewritten, ".reloc"), SectionBytes(original, ".reloc"));
    // The overlay belongs to no section. However far the resource section grew, it must still be
    // the end of the file.
    const Bytes tail(rewritten.end() - static_cast<std::ptrdiff_t>(fx.overlay.size()), rewritten.end());
    EXPECT_EQ(tail, fx.overlay);
    // Exactly one section is called .rsrc; an old one that stays is renamed
    // and blanked: the stale tree is nowhere in the file.
    const std::string text(rewritten.begin(), rewritten.end());
    // The wanted set has other data for the version resource, so this text could come from nowhere
    // but the old tree.
    EXPECT_EQ(text.find("old version block"), std::string::npos);
    const auto sections = Sections(rewritten);
    EXPECT_EQ(std::count_if(sections.begin(), sections.end(), [](const auto& s) { return s.name == ".rsrc"; }), 1);
    // The new section is the last in the table in all five layouts, which is what lets a later
    // rewrite happen in place.
    EXPECT_EQ(sections.back().name, ".rsrc");
  }
}

TEST(PeResources, RewritingTwiceDoesNotAddSections) {
  PeFixture fx;
  fx.resources = SampleResources();
  // By default the resources are not the last section, so this first rewrite appends one. The
  // second finds .rsrc at the end and replaces it there, with the same number of sections and the
  // same file size.
  const Bytes once = PeImage(BuildPe(fx)).WithResources(SampleResources());
  const Bytes twice = PeImage(once).WithResources(SampleResources());
  EXPECT_EQ(Sections(twice).size(), Sections(once).size());
  EXPECT_EQ(twice.size(), once.size());
  ExpectSoundLayout(twice, true);
}

TEST(PeResources, SizeFieldsFollowTheNewSection) {
  PeFixture fx;
  fx.resources = SampleResources();
  const Bytes original = BuildPe(fx);
  std::vector<Resource> wanted = SampleResources();
  // 0x3000 bytes more make the new section clearly larger than the old one, so the sum below
  // cannot match by using the old size.
  wanted.push_back({ResourceKey::Id(10), ResourceKey::Id(1), 0, 0, Bytes(0x3000, 1)});
  const Bytes rewritten = PeImage(original).WithResources(wanted);
  const std::size_t opt = qg::test::kFixtureOptionalOffset;
  const auto sections = Sections(rewritten);
  // Offset 8 is SizeOfInitializedData. The old section stays in the image, so its share remains
  // and the raw size of the new one is added on top.
  EXPECT_EQ(At32(rewritten, opt + 8), At32(original, opt + 8) + sections.back().raw_size);
  EXPECT_EQ(Get16(rewritten, qg::test::kFixtureCoffOffset + 2), Get16(original, qg::test::kFixtureCoffOffset + 2) + 1);
}

TEST(PeResources, DirectoriesAreSortedForBinarySearch) {
  // Windows searches each directory by binary search: names first, in order
  // of their upper-case form, then numbers ascending.
  const std::vector<Resource> resources = {
      {ResourceKey::Id(16), ResourceKey::Id(1), 0, 0, Text("v")},
      {ResourceKey::Name(u"ZETHDATA"), ResourceKey::Id(2), 0, 0, Text("z")},
      {ResourceKey::Id(3), ResourceKey::Id(9), 0, 0, Text("i")},
      {ResourceKey::Name(u"DATA"), ResourceKey::Id(2), 0, 0, Text("d")},
      {ResourceKey::Name(u"DAT"), ResourceKey::Id(2), 0, 0, Text("p")},
  };
  // The second argument is the RVA the section will be loaded at. Data entries hold RVAs, while
  // links between directories are offsets from the start of the section.
  const Bytes section = SerializeResources(resources, 0x5000);
  EXPECT_EQ(Get16(section, 12), 3u);  // named entries
  EXPECT_EQ(Get16(section, 14), 2u);  // numbered entries
  // Reads the key of the i-th root entry. Entries of 8 bytes follow a 16-byte header. With the
  // high bit set, the rest is the offset of a name: a 16-bit length, then UTF-16 units. Without
  // it, the value is the number itself, shown as "#16".
  auto entry_key = [&](int i) -> std::string {
    const std::uint32_t name = Get32(section, 16 + 8 * i);
    if (!(name & 0x80000000u)) return "#" + std::to_string(name);
    const std::size_t at = name & 0x7FFFFFFF;
    std::string text;
    // Cutting a unit down to one char loses nothing here, as the names are plain ASCII.
    for (std::size_t k = 0; k < Get16(section, at); ++k) text += static_cast<char>(Get16(section, at + 2 + 2 * k));
    return text;
  };
  // "DAT" is the beginning of "DATA" and sorts before it: when one name runs out, the shorter
  // comes first.
  EXPECT_EQ(entry_key(0), "DAT");
  EXPECT_EQ(entry_key(1), "DATA");
  EXPECT_EQ(entry_key(2), "ZETHDATA");
  EXPECT_EQ(entry_key(3), "#3");
  EXPECT_EQ(entry_key(4), "#16");
  // Every blob starts 8-byte aligned (its data entry holds an RVA).
  auto children = [&](std::uint32_t dir) {
    // The second half of an entry is an offset whose high bit marks a subdirectory. Masking the
    // bit lets this one function follow links to directories and, on the last level, to data
    // entries.
    std::vector<std::uint32_t> out;
    for (std::size_t i = 0; i < std::size_t{Get16(section, dir + 12)} + Get16(section, dir + 14); ++i)
      out.push_back(Get32(section, dir + 16 + 8 * i + 4) & 0x7FFFFFFF);
    return out;
  };
  std::size_t blobs = 0;
  // Three levels: type, name, language. What the last one yields is the offset of a data entry,
  // whose first field is the RVA of the blob. With 0x5000 as the base, a lower value would point
  // in front of the section.
  for (std::uint32_t type : children(0))
    for (std::uint32_t name : children(type))
      for (std::uint32_t entry : children(name)) {
        EXPECT_EQ(Get32(section, entry) % 8, 0u);
        EXPECT_GE(Get32(section, entry), 0x5000u);
        ++blobs;
      }
  EXPECT_EQ(blobs, resources.size());
  // Besides the bare section, the same set goes through a whole image, so that the reader too must
  // cope with this order of names and numbers.
  const std::vector<Resource> back = [&] {
    PeFixture fx;
    fx.resources_last = true;
    fx.resources = resources;
    return PeImage(PeImage(BuildPe(fx)).WithResources(resources)).ReadResources();
  }();
  EXPECT_EQ(Describe(back), Describe(resources));
}

TEST(PeResources, KeysMatchNamesWithoutRegardToCase) {
  EXPECT_TRUE(ResourceKey::Name(u"zethData").Matches(ResourceKey::Name(u"ZETHDATA")));
  // A name that merely begins with the other does not match, and in the next check the name "16"
  // is not the number 16.
  EXPECT_FALSE(ResourceKey::Name(u"ZETHDATA2").Matches(ResourceKey::Name(u"ZETHDATA")));
  EXPECT_FALSE(ResourceKey::Name(u"16").Matches(ResourceKey::Id(16)));
  EXPECT_TRUE(ResourceKey::Id(16).Matches(ResourceKey::Id(16)));
}

TEST(PeResources, CertificateIsDroppedAndOverlayMoves) {
  PeFixture fx;
  fx.resources = SampleResources();
  fx.overlay = Text("COFF symbols and strings");
  // The COFF header then points at the overlay as its symbol table, a file offset that must follow
  // when the overlay moves.
  fx.symbols_in_overlay = true;
  fx.certificate = Text("a certificate table that cannot match any more");
  const Bytes original = BuildPe(fx);
  const Bytes rewritten = PeImage(original).WithResources(SampleResources());

  const std::size_t dirs = qg::test::kFixtureOptionalOffset + 112;
  // Directory 4, the certificate table: offset and size are both zeroed. A signature covers the
  // contents of the file, so it cannot hold after a rewrite.
  EXPECT_EQ(At32(rewritten, dirs + 32), 0u);
  EXPECT_EQ(At32(rewritten, dirs + 36), 0u);
  const std::string text(rewritten.begin(), rewritten.end());
  EXPECT_EQ(text.find("certificate table"), std::string::npos);
  // Offset 8 of the COFF header is the position of the symbol table. Reading the overlay through
  // it shows that the pointer moved along with the bytes.
  const std::uint32_t symbols = At32(rewritten, qg::test::kFixtureCoffOffset + 8);
  EXPECT_EQ(text.substr(symbols, fx.overlay.size()), "COFF symbols and strings");
  ExpectSoundLayout(rewritten, true);
}

TEST(PeResources, NoRoomForAnotherSectionHeaderIsRefused) {
  PeFixture fx;
  fx.resources = SampleResources();
  fx.size_of_headers = 0x200;  // exactly full with three section headers
  try {
    PeImage(BuildPe(fx)).WithResources(SampleResources());
    FAIL() << "expected FormatError";
  } catch (const FormatError& e) {
    // The text is checked too, because other damage also throws FormatError and would let the test
    // pass for the wrong reason.
    EXPECT_NE(std::string(e.what()).find("no room"), std::string::npos) << e.what();
  }
  // When the resource section is last it is rewritten in place: no new header needed.
  fx.resources_last = true;
  EXPECT_NO_THROW(PeImage(BuildPe(fx)).WithResources(SampleResources()));
}

TEST(PeResources, DuplicateResourcesAreRefused) {
  std::vector<Resource> resources = SampleResources();
  resources.push_back(resources.front());
  resources.back().name = ResourceKey::Id(1);
  PeFixture fx;
  // The copy has the type, name and language of the first resource. The set is refused as a whole;
  // neither of the two wins.
  EXPECT_THROW(PeImage(BuildPe(fx)).WithResources(resources), FormatError);
  resources.back().type = ResourceKey::Name(u"data");
  resources.back().name = ResourceKey::Name(u"zethdata");
  // The language must be that of DATA/ZETHDATA: the same type and name in another language is a
  // different resource, as the sample set itself shows.
  resources.back().language = 0x0804;
  EXPECT_THROW(PeImage(BuildPe(fx)).WithResources(resources), FormatError);  // same as DATA/ZETHDATA
}

TEST(PeResources, DamagedFilesAreRefused) {
  PeFixture fx;
  fx.resources = SampleResources();
  const Bytes good = BuildPe(fx);
  const std::size_t opt = qg::test::kFixtureOptionalOffset;
  // The optional header of PE32+ takes 240 bytes: 112 before the directories and 16 directories of
  // 8 bytes.
  const std::size_t first_section = opt + 240;
  // The second section header is that of .rsrc, 40 bytes after the first. Its field at 20 is the
  // file offset where the root directory starts.
  const std::uint32_t rsrc_raw = Get32(good, first_section + 40 + 20);

  struct Damage {
    const char* name;
    // The lambdas below capture nothing, so they convert to this plain pointer, which also settles
    // the types of their auto parameters.
    void (*apply)(Bytes&, std::size_t opt, std::size_t first_section, std::uint32_t rsrc_raw);
    bool on_read;  // fails when the resources are read rather than when parsed
  };
  // Within the root directory, raw + 14 is the count of numbered entries, raw + 16 the key of the
  // first entry and raw + 20 its link. 0x8FFFFFFF is a name at offset 0x0FFFFFFF. Clearing the
  // high bit of the link makes the entry claim to be data where a subdirectory is due.
  const Damage cases[] = {
      {"empty file", [](Bytes& b, auto, auto, auto) { b.clear(); }, false},
      {"text file", [](Bytes& b, auto, auto, auto) { b = Text(std::string(200, 'x')); }, false},
      {"PE offset past the end", [](Bytes& b, auto, auto, auto) { Put32(b, 0x3C, 0xFFFFFFF0); }, false},
      {"no PE signature", [](Bytes& b, auto, auto, auto) { b[qg::test::kFixturePeOffset] = 'X'; }, false},
      {"unknown optional header", [](Bytes& b, std::size_t opt, auto, auto) { Put16(b, opt, 0x107); }, false},
      {"too many sections", [](Bytes& b, auto, auto, auto) { Put16(b, qg::test::kFixtureCoffOffset + 2, 0xFFFF); },
       false},
      {"section beyond the file", [](Bytes& b, auto, std::size_t s, auto) { Put32(b, s + 20, 0x7FFFFFF0); }, false},
      {"zero file alignment", [](Bytes& b, std::size_t opt, auto, auto) { Put32(b, opt + 36, 0); }, false},
      {"resource directory outside the sections",
       [](Bytes& b, std::size_t opt, auto, auto) { Put32(b, opt + 112 + 16, 0x00900000); }, true},
      {"type count beyond the section", [](Bytes& b, auto, auto, std::uint32_t raw) { Put16(b, raw + 14, 0x7FFF); },
       true},
      {"name offset beyond the section",
       [](Bytes& b, auto, auto, std::uint32_t raw) { Put32(b, raw + 16, 0x8FFFFFFF); }, true},
      {"type entry pointing at data",
       [](Bytes& b, auto, auto, std::uint32_t raw) { Put32(b, raw + 20, Get32(b, raw + 20) & 0x7FFFFFFF); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each case, so that one damage does not add to the next.
    Bytes bad = good;
    c.apply(bad, opt, first_section, rsrc_raw);
    if (c.on_read) {
      // Built outside the expectation on purpose: damage inside the resource tree must not be
      // noticed before the tree is read, and a throw here fails the test.
      const PeImage image(bad);
      EXPECT_THROW(image.ReadResources(), FormatError);
    } else {
      // The braces matter: PeImage(bad) as a statement would declare a new variable named bad
      // instead of parsing the bytes.
      EXPECT_THROW(PeImage{bad}, FormatError);
    }
  }
}

TEST(PeResources, ChecksumFoldsCarriesAndSkipsItsOwnField) {
  // 0xFFFF + 0xFFFF = 0x1FFFE -> 0xFFFF; + 0x0002 = 0x10001 -> 0x0002; + 6 bytes.
  EXPECT_EQ(PeChecksum(Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x00}, 100), 8u);
  // An odd length pads with a zero byte.
  EXPECT_EQ(PeChecksum(Bytes{0x01, 0x02, 0x03}, 100), 0x0201u + 0x0003u + 3u);
  // The checksum field itself does not count.
  Bytes a(64, 0x11), b = a;
  Put32(b, 8, 0xDEADBEEF);
  EXPECT_EQ(PeChecksum(a, 8), PeChecksum(b, 8));
  // With the field taken to be at 12, the changed bytes at 8 do count, and the sums differ.
  EXPECT_NE(PeChecksum(a, 8), PeChecksum(b, 12));
}

}  // namespace
