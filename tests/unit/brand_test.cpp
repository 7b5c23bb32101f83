// Branding a launcher (qgtool brand) and reading the brand back.
#include "qgtool/brand.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/config_codec.hpp"
#include "core/text_cut.hpp"
#include "platform/encoding.hpp"
#include "support/pe_fixture.hpp"

namespace {

using namespace qgtool;
using qg::test::BuildPe;
using qg::test::PeFixture;

// The command line hands qgtool UTF-8; narrow literals here are GBK.
std::string U8(const char8_t* text) { return reinterpret_cast<const char*>(text); }
// Copies the characters without a terminating zero, so the size of the result equals the size of
// the string.
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Spelled as byte escapes, two bytes per character, so the expected value does not depend on how
// this source file is encoded.
const std::string kTitleGbk = "\xD4\xC6\xBA\xA3\xC9\xBD\xD7\xAF";  // 云海山庄

// A complete, valid set of values that each test copies and then changes in the one field it is
// about. The client and the list key stay unset, which BrandLauncher takes as "leave what the
// launcher already has".
BrandSettings Settings() {
  BrandSettings s;
  s.title = U8(u8"云海山庄");
  s.list_address = "http://lists.example.net/list.txt";
  s.network_id = "1024";
  s.file_version = {{2, 5, 0, 17}};
  return s;
}

// A real PE image, because BrandLauncher parses the client and refuses anything that is not a
// program. It is 32-bit whatever the width of the launcher under test.
Bytes GameClient() {
  PeFixture fx;
  fx.is64 = false;
  return BuildPe(fx);
}

// A launcher as windres leaves it, plus the things branding must not lose.
std::vector<Resource> LauncherResources() {
  // Tests pick entries by position: 3 is the icon group, 4 the manifest and 5 the stored client.
  // Add new entries at the end, or those indexes point at the wrong resource.
  return {
      {ResourceKey::Id(16), ResourceKey::Id(1), 0x0409, 0, Text("version, English")},
      {ResourceKey::Id(16), ResourceKey::Id(1), 0x0804, 0, Text("version, Chinese")},
      {ResourceKey::Id(16), ResourceKey::Name(u"OTHER"), 0, 0, Text("a second version name")},
      {ResourceKey::Id(14), ResourceKey::Id(1), 0x0804, 0, Text("icon group")},
      {ResourceKey::Id(24), ResourceKey::Id(1), 0, 0, Text("<assembly/>")},
      {ResourceKey::Name(u"DATA"), ResourceKey::Name(u"ZETHDATA"), 0x0804, 0, Text("old client")},
  };
}

// Returns the first match whatever its language, or null. The pointer refers into the vector
// passed in, so that vector has to be a named variable that outlives the result, not a temporary.
const Resource* Find(const std::vector<Resource>& all, const ResourceKey& type, const ResourceKey& name) {
  for (const auto& r : all)
    if (r.type.Matches(type) && r.name.Matches(name)) return &r;
  return nullptr;
}

// Splits the string the way a reader would: up to the first CR is the title, up to the second the
// encoded address, and the remainder is the id. The blanks added around title and id must be gone
// from the result.
TEST(Brand, ConfigStringHoldsTitleEncodedAddressAndId) {
  BrandSettings s = Settings();
  s.title = "  " + s.title + " ";
  s.network_id = " 1024\t";
  const std::string config = MakeConfigString(s);
  const qg::Cut title = qg::SplitField(config, "\r");
  const qg::Cut address = qg::SplitField(title.rest, "\r");
  EXPECT_EQ(title.token, kTitleGbk);
  EXPECT_EQ(qg::DecodeConfigValue(address.token), "http://lists.example.net/list.txt");
  EXPECT_EQ(address.rest, "1024");
  // Exactly two separators: none is hidden inside the encoded address and none trails the id.
  EXPECT_EQ(std::count(config.begin(), config.end(), '\r'), 2);
}

// The settings carry UTF-8, but the bytes that get encoded are GBK. Decoding therefore yields GBK,
// and only a further conversion gives back the address as it was typed.
TEST(Brand, AddressIsEncodedFromGbk) {
  BrandSettings s = Settings();
  s.list_address = U8(u8"http://例子.net/云海.txt");
  const std::string config = MakeConfigString(s);
  const std::string encoded = qg::SplitField(qg::SplitField(config, "\r").rest, "\r").token;
  EXPECT_EQ(qg::DecodeConfigValue(encoded), qg::enc::Utf8ToGbk(s.list_address));
  EXPECT_EQ(qg::enc::GbkToUtf8(*qg::DecodeConfigValue(encoded)), s.list_address);
}

TEST(Brand, BadTextsAreRefused) {
  struct Case {
    const char* name;
    // A pointer to member lets one table drive all three text fields.
    std::string BrandSettings::*field;
    std::string value;
  };
  // CR is the field separator, so one inside a value would shift every field after it. Blank
  // values count as empty because trimming comes first. The overlong address is 9 + 10240 = 10249
  // bytes; the exact limit is not pinned down here.
  const Case cases[] = {
      {"empty title", &BrandSettings::title, ""},
      {"blank title", &BrandSettings::title, " \t "},
      {"title with CR", &BrandSettings::title, "a\rb"},
      {"title with LF", &BrandSettings::title, "a\nb"},
      {"title with a path", &BrandSettings::title, "..\\..\\Windows\\x"},
      {"title with a colon", &BrandSettings::title, "C:x"},
      {"title outside GBK", &BrandSettings::title, U8(u8"game 😀")},
      {"title not UTF-8", &BrandSettings::title, "\xFF\xFE"},
      {"empty address", &BrandSettings::list_address, "   "},
      {"address with CR", &BrandSettings::list_address, "http://a/\rb"},
      {"address with LF", &BrandSettings::list_address, "http://a/\nb"},
      {"address too long", &BrandSettings::list_address, "http://a/" + std::string(10240, 'x')},
      {"empty id", &BrandSettings::network_id, ""},
      {"id with CR", &BrandSettings::network_id, "12\r3"},
      {"id with LF", &BrandSettings::network_id, "12\n3"},
      {"id with a slash", &BrandSettings::network_id, "../12"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh settings for each case, so the field under test is the only bad one and the exception
    // can come from nothing else.
    BrandSettings s = Settings();
    s.*c.field = c.value;
    EXPECT_THROW(MakeConfigString(s), BrandError);
  }
}

TEST(Brand, ReplacesEveryVersionResourceAndKeepsTheRest) {
  // PE32 and PE32+ have optional headers of different length, which puts the data directories at
  // different offsets, so both layouts are exercised.
  for (bool is64 : {true, false}) {
    SCOPED_TRACE(is64 ? "PE32+" : "PE32");
    PeFixture fx;
    fx.is64 = is64;
    fx.resources = LauncherResources();
    BrandSettings s = Settings();
    s.client = GameClient();
    const Bytes branded = BrandLauncher(BuildPe(fx), s);

    const std::vector<Resource> all = PeImage(branded).ReadResources();
    const auto versions =
        std::count_if(all.begin(), all.end(), [](const Resource& r) { return r.type.Matches(ResourceKey::Id(16)); });
    EXPECT_EQ(versions, 1);
    const Resource* version = Find(all, ResourceKey::Id(16), ResourceKey::Id(1));
    ASSERT_TRUE(version);
    EXPECT_EQ(version->language, 0x0804);
    // The fixture stores this as DATA / ZETHDATA; the lookup uses another spelling because Matches
    // ignores case in names.
    const Resource* client = Find(all, ResourceKey::Name(u"Data"), ResourceKey::Name(u"zethData"));
    ASSERT_TRUE(client);
    EXPECT_EQ(client->data, *s.client);
    // The braced list holds copies of the two resources, so the temporary vectors they come from
    // may die before the loop body runs.
    for (const auto& kept : {LauncherResources()[3], LauncherResources()[4]}) {
      const Resource* found = Find(all, kept.type, kept.name);
      ASSERT_TRUE(found);
      EXPECT_EQ(found->data, kept.data);
      EXPECT_EQ(found->language, kept.language);
    }
    // Six resources went in. The three of type 16 became one, the client was replaced in place,
    // and icon group and manifest stayed: 1 + 1 + 2 = 4.
    EXPECT_EQ(all.size(), 4u);

    const BrandReadout read = ReadBrand(branded);
    EXPECT_EQ(read.problem, "");
    EXPECT_EQ(read.title, kTitleGbk);
    EXPECT_EQ(read.list_address, "http://lists.example.net/list.txt");
    EXPECT_EQ(read.network_id, "1024");
    EXPECT_EQ(read.version->file_version->ToString(), "2.5.0.17");
    EXPECT_EQ(read.version->product_version->ToString(), "2.5.0.17");
    EXPECT_EQ(read.client_size, s.client->size());
  }
}

TEST(Brand, OriginalFilenameIsTheGbkStringInUtf16) {
  PeFixture fx;
  const Bytes branded = BrandLauncher(BuildPe(fx), Settings());
  const BrandReadout read = ReadBrand(branded);
  const std::u16string value = *read.version->String(u"OriginalFilename");
  // Four characters and the CR make five UTF-16 units.
  EXPECT_EQ(value.substr(0, 5), std::u16string(u"\u4e91\u6d77\u5c71\u5e84\r"));  // 云海山庄, CR
  // Converting back must give the configuration string byte for byte, or the encoded address would
  // no longer decode.
  EXPECT_EQ(qg::enc::Utf16ToGbk(value), MakeConfigString(Settings()));
  ASSERT_EQ(read.version->translations.size(), 1u);
  // Language 0x0804 is Simplified Chinese and code page 936 is GBK.
  EXPECT_EQ(read.version->translations[0], (Translation{0x0804, 936}));
  EXPECT_EQ(read.version->String(u"FileDescription"), u"Questgate");
  EXPECT_EQ(read.version->String(u"FileVersion"), u"2.5.0.17");
  EXPECT_FALSE(read.client_size);  // none given, none there
}

TEST(Brand, WithoutClientTheStoredClientStays) {
  PeFixture fx;
  fx.resources = LauncherResources();
  fx.resources[5].type = ResourceKey::Name(u"Data");  // names as a resource editor may write them
  fx.resources[5].name = ResourceKey::Name(u"zethData");
  const Bytes branded = BrandLauncher(BuildPe(fx), Settings());
  // The stored client is plain text, yet branding succeeds: only a client given in the settings is
  // checked for being a program.
  EXPECT_EQ(ReadBrand(branded).client_size, std::string("old client").size());

  // With a client the old one is replaced, not doubled, whatever its case.
  BrandSettings s = Settings();
  s.client = GameClient();
  const Bytes rebranded = BrandLauncher(BuildPe(fx), s);
  const auto all = PeImage(rebranded).ReadResources();
  // Counts by type alone, so a second client under a differently spelled name would show up too.
  EXPECT_EQ(std::count_if(all.begin(), all.end(),
                          [](const Resource& r) { return r.type.Matches(ResourceKey::Name(u"DATA")); }),
            1);
  EXPECT_EQ(ReadBrand(rebranded).client_size, s.client->size());
}

TEST(Brand, RebrandingABrandedLauncherReplacesTheBrand) {
  PeFixture fx;
  fx.resources = LauncherResources();
  BrandSettings first = Settings();
  first.client = GameClient();
  const Bytes once = BrandLauncher(BuildPe(fx), first);
  BrandSettings second = Settings();
  second.network_id = "77";
  second.file_version = {{3, 0, 0, 0}};
  // The second settings carry no client, so the one embedded by the first branding has to survive.
  const Bytes twice = BrandLauncher(once, second);
  const BrandReadout read = ReadBrand(twice);
  EXPECT_EQ(read.network_id, "77");
  EXPECT_EQ(read.version->file_version->ToString(), "3.0.0.0");
  EXPECT_EQ(read.client_size, first.client->size());
  // Two bytes into the COFF header is the number of sections. It must not grow, or each rebranding
  // would add another section.
  EXPECT_EQ(Get16(twice, qg::test::kFixtureCoffOffset + 2), Get16(once, qg::test::kFixtureCoffOffset + 2));
}

TEST(Brand, AListKeyGoesInAResourceOfItsOwnAndStaysOnRebranding) {
  PeFixture fx;
  fx.resources = LauncherResources();
  const Bytes unkeyed = BrandLauncher(BuildPe(fx), Settings());
  EXPECT_FALSE(ReadBrand(unkeyed).list_key);

  BrandSettings keyed = Settings();
  qg::ListSecretKey secret{};
  // Creates the key array inside the optional, so that GenerateListKeys has storage to fill.
  keyed.list_key.emplace();
  qg::GenerateListKeys(*keyed.list_key, secret);
  const Bytes once = BrandLauncher(BuildPe(fx), keyed);
  const BrandReadout read = ReadBrand(once);
  EXPECT_EQ(read.list_key, Bytes(keyed.list_key->begin(), keyed.list_key->end()));
  EXPECT_EQ(read.problem, "");
  EXPECT_EQ(read.config, ReadBrand(unkeyed).config);  // the configuration string is untouched

  // Settings without a key keep the embedded one, just as they keep the client.
  const Bytes twice = BrandLauncher(once, Settings());
  EXPECT_EQ(ReadBrand(twice).list_key, read.list_key);
  const auto all = PeImage(twice).ReadResources();
  EXPECT_EQ(std::count_if(all.begin(), all.end(), [](const Resource& r) { return r.name.Matches(kListKeyName); }), 1);

  // A damaged key keeps the launcher from starting, and reading says so.
  fx.resources.push_back({kClientType, kListKeyName, 0x0804, 0, Text("short")});
  // Branding passes the five-byte key through without complaint; it is ReadBrand that reports it.
  EXPECT_NE(ReadBrand(BrandLauncher(BuildPe(fx), Settings())).problem.find("list key"), std::string::npos);
}

TEST(Brand, ClientThatIsNoProgramIsRefused) {
  BrandSettings s = Settings();
  s.client = Text("just some text, not a program");
  PeFixture fx;
  EXPECT_THROW(BrandLauncher(BuildPe(fx), s), BrandError);
}

TEST(Brand, ReadingTellsWhyALauncherWouldNotStart) {
  PeFixture fx;
  EXPECT_NE(ReadBrand(BuildPe(fx)).problem.find("no version resource"), std::string::npos);

  // The build's own version resource: "questgate.exe" is one field only.
  VersionResource plain;
  // Without a CR there is nothing to split, so the address and id fields are missing.
  plain.strings = {{u"OriginalFilename", u"questgate.exe"}};
  fx.resources = {{ResourceKey::Id(16), ResourceKey::Id(1), 0x0804, 0, BuildVersionResource(plain)}};
  EXPECT_NE(ReadBrand(BuildPe(fx)).problem, "");

  // Three fields, but the address does not decode.
  plain.strings = {{u"OriginalFilename", u"Title\rnot encoded\r12"}};
  fx.resources[0].data = BuildVersionResource(plain);
  const BrandReadout read = ReadBrand(BuildPe(fx));
  EXPECT_NE(read.problem, "");
  // Title and id are still filled in although the address is bad, so the readout shows as much as
  // could be read.
  EXPECT_EQ(read.title, "Title");
  EXPECT_EQ(read.network_id, "12");
}

}  // namespace
