// Signed server lists: the canonical form, signing, verification, replay.
#include "app/list_signature.hpp"

#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <sstream>
#include <string>
#include <vector>

#include "app/server_list.hpp"
#include "qgtool/list_maker.hpp"
#include "update/html_text.hpp"
#include "update/list_fetch.hpp"

namespace qg {
namespace {

std::string Utf8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

// A readable list with every kind of value the launcher reads.
const std::string kPlain = Utf8(u8R"(<?xml version="1.0" encoding="UTF-8"?>
<List>
  <ServerList>
    <G Name="电信区" Expanded="1">
      <S Name="云海山庄">
        <E Addrs="1.2.3.4,1.2.3.5" Port="7000,7001">电信</E>
        <E Addrs="5.6.7.8" Port="7000">网通</E>
      </S>
      <S Name="二区"><E Addrs="9.9.9.9" Port="7100">电信</E></S>
    </G>
  </ServerList>
  <Url>
    <Loginframe>http://www.example.com/login.htm?a=1&amp;b=2</Loginframe>
    <Home>http://www.example.com/</Home>
  </Url>
  <UpDate>
    <I SDir="data\" FName="Hum.wil" DUrl="http://dl.example.com/Hum.rar" ZIP="1" Check="3" DType="0"
       Date="20240101" VAR="2" MD5="d41d8cd98f00b204e9800998ecf8427e" ID="900150983cd24fb0d6963f7d28e17f72">人物补丁</I>
    <I SDir="" FName="SELF" DUrl="http://dl.example.com/new.exe" ZIP="0" Check="3" DType="0"
       Date="0" VAR="0" MD5="" ID="0cc175b9c0f1b6a831c399e269772661">启动器</I>
  </UpDate>
</List>
)");

// Generates the pair in its constructor, so no Keys object exists with the zeroed keys it starts
// from. Each object holds a different pair.
struct Keys {
  ListPublicKey public_key{};
  ListSecretKey secret_key{};
  Keys() { GenerateListKeys(public_key, secret_key); }
};

// One pair, made on first use, serves the helpers below. A signature taken from one signed list
// can then be tried on another document without the key being the reason it fails.
const Keys& TestKeys() {
  static const Keys keys;
  return keys;
}

std::string Published(const std::string& plain = kPlain) { return qgtool::MakePublishedList(plain, false); }

// Expects a document that is already published, since signing reads the encoded values.
std::string Signed(const std::string& document, std::uint64_t serial = 100) {
  return SignListDocument(document, TestKeys().secret_key, serial);
}

ListVerdict Verdict(const std::string& document, std::uint64_t lowest_serial = 0) {
  return VerifyListDocument(document, TestKeys().public_key, lowest_serial).verdict;
}

// Changes only the first occurrence, so `from` must be long enough to hit the intended place. A
// missing `from` fails the test, because otherwise a case would go on with an unchanged document
// and prove nothing.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << "fixture lacks " << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// `text` without the first piece from `begin` up to and including `end`.
std::string Without(std::string text, const std::string& begin, const std::string& end) {
  const std::size_t from = text.find(begin);
  // If `begin` is missing, `from` is npos and this search finds nothing either, so the single
  // check below covers both texts.
  const std::size_t to = text.find(end, from);
  EXPECT_NE(to, std::string::npos) << "fixture lacks " << begin;
  if (to != std::string::npos) text.erase(from, to + end.size() - from);
  return text;
}

// The Signature element of a signed document, as text.
std::string SignatureElement(const std::string& signed_document) {
  const std::size_t begin = signed_document.find("<Signature");
  const std::size_t end = signed_document.find("</Signature>");
  // The 12 is the length of `</Signature>`, which keeps the closing tag in the piece.
  return signed_document.substr(begin, end + 12 - begin);
}

// `document` carrying `element` as the last child of its root.
std::string WithSignature(const std::string& document, const std::string& element) {
  // `</ServerList>` does not contain `</List>`, so the first match is the closing tag of the root.
  return Replaced(document, "</List>", element + "</List>");
}

// Re-writes a document through pugixml after `change` edits its tree.
template <typename Change>
std::string Rewritten(const std::string& document, Change change, const char* indent = "    ") {
  // With its default options pugixml drops text made only of blanks, so the old indentation is
  // lost and `indent` alone decides the new layout.
  pugi::xml_document doc;
  EXPECT_TRUE(doc.load_string(document.c_str()));
  change(doc);
  std::ostringstream out;
  // An empty indent selects the raw format, which puts the document on one line.
  doc.save(out, indent, indent[0] ? pugi::format_indent : pugi::format_raw);
  return out.str();
}

// Visits a node before its children and reads the next sibling afterwards. `visit` may therefore
// change attributes and children, but must not remove the node it is given.
void ForEachElement(pugi::xml_node node, const std::function<void(pugi::xml_node)>& visit) {
  for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element) continue;
    visit(child);
    ForEachElement(child, visit);
  }
}

// A blog post showing `document` as text: escaped, lines broken with <br>,
// indented with non-breaking spaces, inside a page with other content.
std::string BlogPage(const std::string& document) {
  std::string post;
  bool line_start = true;
  for (char c : document) {
    // Only leading blanks become non-breaking: `line_start` stays true through a run of them and
    // ends at the first other character. Two blanks before `<G` give `&nbsp;&nbsp;&lt;G`, while
    // blanks between attributes stay plain.
    if (line_start && c == ' ') {
      post += "&nbsp;";
      continue;
    }
    line_start = false;
    switch (c) {
      case '<': post += "&lt;"; break;
      case '>': post += "&gt;"; break;
      case '&': post += "&amp;"; break;
      case '"': post += "&quot;"; break;
      case '\r': break;
      case '\n': post += "<br>\n"; line_start = true; break;
      default: post += c;
    }
  }
  // The '$END' in the script comes ahead of the real markers and must not be taken for the end of
  // the list.
  return "<html><head><title>list</title><script>var x = '$END';</script></head><body>"
         "<div class=\"nav\"><a href=\"/\">Home</a></div><div class=\"post\"><p>Our servers:</p><p>$BEGIN<br>\n" +
         post + "$END</p></div></body></html>";
}

// --- canonical form ------------------------------------------------------------

TEST(CanonicalListForm, IsTheSameForEveryWritingOfTheSameValues) {
  const std::string base = Published();
  const std::optional<std::string> expected = CanonicalListForm(base);
  // Without this check, a base that failed to parse would give nothing, and every case that also
  // gave nothing would count as equal.
  ASSERT_TRUE(expected);

  // Each case writes the same values in another way: layout, attribute order, CDATA, character
  // references (`&#51;` is the digit 3, `&#x3C;` is `<`), or a trip through a page. None of that
  // may change the form, because a signature has to survive it.
  const struct {
    const char* name;
    std::string document;
  } cases[] = {
      {"re-indented", Rewritten(base, [](pugi::xml_document&) {}, "\t\t")},
      {"on one line", Rewritten(base, [](pugi::xml_document&) {}, "")},
      {"attributes in reverse order",
       Rewritten(base,
                 [](pugi::xml_document& doc) {
                   ForEachElement(doc, [](pugi::xml_node node) {
                     std::vector<std::pair<std::string, std::string>> attributes;
                     // Names and values are copied to strings first, since removing the attributes
                     // ends the life of the text they point to.
                     for (pugi::xml_attribute a : node.attributes()) attributes.emplace_back(a.name(), a.value());
                     while (node.first_attribute()) node.remove_attribute(node.first_attribute());
                     for (auto it = attributes.rbegin(); it != attributes.rend(); ++it)
                       node.append_attribute(it->first.c_str()) = it->second.c_str();
                   });
                 })},
      {"texts as CDATA",
       Rewritten(base,
                 [](pugi::xml_document& doc) {
                   ForEachElement(doc, [](pugi::xml_node node) {
                     pugi::xml_node text = node.first_child();
                     // Only elements whose sole child is text are converted; those with child
                     // elements are left as they are.
                     if (text.type() != pugi::node_pcdata || text.next_sibling()) return;
                     // Copied before the node is removed, because `value()` points into that node.
                     const std::string value = text.value();
                     node.remove_child(text);
                     node.append_child(pugi::node_cdata).set_value(value.c_str());
                   });
                 })},
      {"character references", Replaced(Replaced(base, "Check=\"3\"", "Check=\"&#51;\""), "&lt;", "&#x3C;")},
      {"blank around texts", Replaced(base, "</I>", "\n     </I>")},
      {"CR LF line ends", *CutListDocument("$BEGIN" + base + "$END")},
      {"through a blog post", *CutListDocument(GbkHtmlToText(BlogPage(base)))},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(CanonicalListForm(c.document, &error), expected) << c.name << ": " << error << "\n" << c.document;
  }
}

TEST(CanonicalListForm, NamesEachValueWithItsPlace) {
  const std::string form = *CanonicalListForm(Published());
  for (const std::string line :
       {"group/Name 6:", "group/Expanded 1:1\n", "server/Name 8:", "entry/text 4:", "entry/Addrs 15:1.2.3.4,1.2.3.5\n",
        "Url/Loginframe 40:http://www.example.com/login.htm?a=1&b=2\n", "item/DUrl 29:http://dl.example.com/Hum.rar\n",
        "item/Check 1:3\n", "item/MD5 0:\n"}) {
    EXPECT_NE(form.find(line), std::string::npos) << line;
  }
}

// A partly readable list must give no form at all, or its readable part could be signed as if it
// were the whole. The error names the place, counted from 1.
TEST(CanonicalListForm, NothingForAListThatDoesNotParseCompletely) {
  std::string error;
  EXPECT_FALSE(CanonicalListForm(Replaced(Published(), " Check=\"3\"", ""), &error));
  EXPECT_NE(error.find("update item 1: attribute Check is missing"), std::string::npos) << error;
  EXPECT_FALSE(CanonicalListForm("<List><ServerList>", &error));
}

// --- signing and verifying ---------------------------------------------------------

TEST(ListSignature, ASignedListVerifiesAndKeepsEveryOtherByte) {
  const std::string base = Published();
  const std::string signed_list = Signed(base, 1765800000);
  const ListCheck check = VerifyListDocument(signed_list, TestKeys().public_key, 0);
  EXPECT_TRUE(check.Accepted()) << check.Message();
  EXPECT_EQ(check.serial, 1765800000u);
  // Taking out the element with its two leading blanks and its line end must give back the base
  // byte for byte, so signing inserts one line and does not re-write the document.
  EXPECT_EQ(Replaced(signed_list, "  " + SignatureElement(signed_list) + "\n", ""), base);
}

// A launcher without a key reads a signed list exactly like the unsigned one.
TEST(ListSignature, TheSignatureChangesNothingForTheParse) {
  const std::string base = Published();
  WebAddresses web_plain, web_signed;
  const ParsedList plain = ParseServerList(base, web_plain);
  const ParsedList with_signature = ParseServerList(Signed(base), web_signed);
  ASSERT_TRUE(plain.complete);
  EXPECT_TRUE(with_signature.complete) << with_signature.error;
  EXPECT_EQ(web_plain, web_signed);
  // ASSERT stops the test here, because the loop below uses one list's indexes on the other.
  ASSERT_EQ(plain.groups.size(), with_signature.groups.size());
  for (std::size_t g = 0; g < plain.groups.size(); ++g) {
    EXPECT_EQ(plain.groups[g].Name, with_signature.groups[g].Name);
    ASSERT_EQ(plain.groups[g].Servers.size(), with_signature.groups[g].Servers.size());
    for (std::size_t s = 0; s < plain.groups[g].Servers.size(); ++s) {
      const TLServerInfo& a = *plain.groups[g].Servers[s];
      const TLServerInfo& b = *with_signature.groups[g].Servers[s];
      EXPECT_EQ(a.Name, b.Name);
      for (std::size_t e = 0; e < a.Entries.size(); ++e) {
        EXPECT_EQ(a.Entries[e].Name, b.Entries[e].Name);
        EXPECT_EQ(a.Entries[e].Addrs, b.Entries[e].Addrs);
        EXPECT_EQ(a.Entries[e].Port, b.Entries[e].Port);
      }
    }
  }
  ASSERT_EQ(plain.items.size(), with_signature.items.size());
  for (std::size_t i = 0; i < plain.items.size(); ++i) {
    EXPECT_EQ(plain.items[i].DUrl, with_signature.items[i].DUrl);
    EXPECT_EQ(plain.items[i].ID, with_signature.items[i].ID);
  }
}

// The signature is made once for the unchanged list. Each case then alters one thing in the
// readable list, publishes it and attaches that old signature. The altered lists must still parse
// completely, or the verdict would be kIncomplete and say nothing about the signature.
TEST(ListSignature, AnyChangeToWhatTheLauncherReadsBreaksIt) {
  const std::string element = SignatureElement(Signed(Published()));
  const std::string item = "<I SDir=\"data\\\" FName=\"Hum.wil\"";
  const struct {
    const char* change;
    std::string plain;
  } cases[] = {
      {"group name", Replaced(kPlain, Utf8(u8"电信区"), Utf8(u8"电信一区"))},
      {"group expanded", Replaced(kPlain, "Expanded=\"1\"", "Expanded=\"0\"")},
      {"server name", Replaced(kPlain, Utf8(u8"二区"), Utf8(u8"三区"))},
      {"entry name", Replaced(kPlain, Utf8(u8">网通<"), Utf8(u8">联通<"))},
      {"entry address", Replaced(kPlain, "1.2.3.5", "6.6.6.6")},
      {"entry port", Replaced(kPlain, "7000,7001", "7000,7002")},
      {"web address", Replaced(kPlain, "a=1&amp;b=2", "a=1&amp;b=3")},
      {"item name", Replaced(kPlain, Utf8(u8"人物补丁"), Utf8(u8"人物补丁2"))},
      {"item folder", Replaced(kPlain, "SDir=\"data\\\"", "SDir=\"map\\\"")},
      {"item file", Replaced(kPlain, "Hum.wil", "Hum2.wil")},
      {"item address", Replaced(kPlain, "Hum.rar", "Evil.rar")},
      {"item archive flag", Replaced(kPlain, "ZIP=\"1\"", "ZIP=\"0\"")},
      {"item check", Replaced(kPlain, "Check=\"3\"", "Check=\"1\"")},
      {"item channel", Replaced(kPlain, "ZIP=\"1\" Check=\"3\" DType=\"0\"", "ZIP=\"1\" Check=\"3\" DType=\"1\"")},
      {"item date", Replaced(kPlain, "20240101", "20240102")},
      {"item version", Replaced(kPlain, "VAR=\"2\"", "VAR=\"3\"")},
      {"item digests", Replaced(kPlain, "MD5=\"d41d8cd98f00b204e9800998ecf8427e\"", "MD5=\"\"")},
      {"item download digest", Replaced(kPlain, "900150983cd24fb0d6963f7d28e17f72", "90d3ec88cd651c2a7c2617215c4a0222")},
      {"item added", Replaced(kPlain, "</UpDate>", item + " DUrl=\"http://x/\" Check=\"1\" Date=\"0\" VAR=\"0\" MD5=\"\" ID=\"\">x</I></UpDate>")},
      {"item removed", Without(kPlain, "<I SDir=\"\" FName=\"SELF\"", "</I>")},
      {"server added", Replaced(kPlain, "</G>", "<S Name=\"new\"><E Addrs=\"1.1.1.1\" Port=\"1\">x</E></S></G>")},
      {"server removed", Replaced(kPlain, Utf8(u8R"(<S Name="二区"><E Addrs="9.9.9.9" Port="7100">电信</E></S>)"), "")},
      {"entry added", Replaced(kPlain, "</S>", "<E Addrs=\"1.1.1.1\" Port=\"1\">x</E></S>")},
      {"web address added", Replaced(kPlain, "</Url>", "<Payment>http://pay.example.com/</Payment></Url>")},
      {"web address removed", Replaced(kPlain, "<Home>http://www.example.com/</Home>", "")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Verdict(WithSignature(Published(c.plain), element)), ListVerdict::kBadSignature) << c.change;
  }
  // The serial is covered as well.
  const std::string signed_list = Signed(Published(), 100);
  // Here the list is untouched and only the number differs. If the serial were not covered, an old
  // list could be given a higher one and pass as new.
  EXPECT_EQ(Verdict(Replaced(signed_list, "Serial=\"100\"", "Serial=\"101\"")), ListVerdict::kBadSignature);
}

// The lowest serial is itself allowed: a list with serial 200 passes against 199 and 200 and is
// refused against 201. The refused list has a valid signature, so only its age counts against it.
TEST(ListSignature, AnOlderListIsRefusedTheSameOrANewerOneTaken) {
  const std::string list = Signed(Published(), 200);
  EXPECT_EQ(Verdict(list, 199), ListVerdict::kAccepted);
  EXPECT_EQ(Verdict(list, 200), ListVerdict::kAccepted);  // the same list fetched again
  const ListCheck old = VerifyListDocument(list, TestKeys().public_key, 201);
  EXPECT_EQ(old.verdict, ListVerdict::kOldSerial);
  EXPECT_EQ(old.Message(), "the list is older than the last accepted one (serial 200, last accepted 201)");
}

TEST(ListSignature, MalformedSignaturesFailCleanly) {
  const std::string base = Published();
  const std::string good = SignatureElement(Signed(base, 7));
  // Takes the 88 characters after the opening tag, which is the signature in Base64. The cases
  // below build their variants from this text.
  const std::string text = good.substr(good.find('>') + 1, 88);
  Keys other;
  // A signature that cannot be read, by form, size or serial, is malformed; one that reads well
  // but does not fit the list or the key is bad. An incomplete list is reported as such even with
  // a well-formed signature. The serial 18446744073709551616 is one more than 64 bits hold. The
  // short text keeps 84 characters, 21 whole Base64 groups, so it decodes but gives only 63 bytes.
  // The changed character becomes B if it was A and A otherwise, so it differs and is still
  // Base64.
  const struct {
    const char* what;
    std::string document;
    ListVerdict verdict;
  } cases[] = {
      {"no signature", base, ListVerdict::kNoSignature},
      {"two signatures", WithSignature(base, good + good), ListVerdict::kMalformedSignature},
      {"no serial", WithSignature(base, "<Signature>" + text + "</Signature>"), ListVerdict::kMalformedSignature},
      {"empty serial", WithSignature(base, "<Signature Serial=\"\">" + text + "</Signature>"),
       ListVerdict::kMalformedSignature},
      {"serial not a number", Replaced(WithSignature(base, good), "Serial=\"7\"", "Serial=\"7a\""),
       ListVerdict::kMalformedSignature},
      {"negative serial", Replaced(WithSignature(base, good), "Serial=\"7\"", "Serial=\"-7\""),
       ListVerdict::kMalformedSignature},
      {"serial beyond 64 bits", Replaced(WithSignature(base, good), "Serial=\"7\"", "Serial=\"18446744073709551616\""),
       ListVerdict::kMalformedSignature},
      {"empty text", WithSignature(base, "<Signature Serial=\"7\"/>"), ListVerdict::kMalformedSignature},
      {"not base64", WithSignature(base, "<Signature Serial=\"7\">!!" + text.substr(2) + "</Signature>"),
       ListVerdict::kMalformedSignature},
      {"too short", WithSignature(base, "<Signature Serial=\"7\">" + text.substr(0, 84) + "</Signature>"),
       ListVerdict::kMalformedSignature},
      {"too long", WithSignature(base, "<Signature Serial=\"7\">" + text + "AAAA</Signature>"),
       ListVerdict::kMalformedSignature},
      {"an element inside", WithSignature(base, "<Signature Serial=\"7\"><b/></Signature>"),
       ListVerdict::kMalformedSignature},
      {"one character changed",
       WithSignature(base, "<Signature Serial=\"7\">" + std::string(text[0] == 'A' ? "B" : "A") + text.substr(1) +
                               "</Signature>"),
       ListVerdict::kBadSignature},
      {"another key", SignListDocument(base, other.secret_key, 7), ListVerdict::kBadSignature},
      {"list incomplete", Replaced(WithSignature(base, good), " Check=\"3\"", ""), ListVerdict::kIncomplete},
      {"not XML", "<List><ServerList>" + good, ListVerdict::kIncomplete},
      {"empty", "", ListVerdict::kIncomplete},
  };
  for (const auto& c : cases) {
    const ListCheck check = VerifyListDocument(c.document, TestKeys().public_key, 0);
    // The message is printed with the case name, so a wrong verdict shows the reason the check
    // gave.
    EXPECT_EQ(check.verdict, c.verdict) << c.what << ": " << check.Message();
  }
  // Line breaks and blanks inside the text are what a blog may add.
  EXPECT_EQ(Verdict(WithSignature(base, Replaced(good, text, "\n  " + text.substr(0, 40) + "\n  " + text.substr(40) + " "))),
            ListVerdict::kAccepted);
}

// A list that already has a signature is refused, since a second one would make it malformed for
// the verifier. The other two do not parse completely and so have no canonical form to sign.
TEST(ListSignature, SigningRefusesWhatItCannotSign) {
  const std::string base = Published();
  EXPECT_THROW(Signed(Signed(base)), ListSignError);
  EXPECT_THROW(Signed(Replaced(base, " Check=\"3\"", "")), ListSignError);
  EXPECT_THROW(Signed("<List><ServerList>"), ListSignError);
}

TEST(ListKeys, TextFormsRoundTripAndRefuseOtherSizes) {
  const Keys& keys = TestKeys();
  EXPECT_EQ(ParseListPublicKey(ListKeyText(keys.public_key)), keys.public_key);
  EXPECT_EQ(ParseListPublicKey(" " + ListKeyText(keys.public_key) + "\n"), keys.public_key);
  EXPECT_EQ(ParseListSecretKey(ListKeyText(keys.secret_key)), keys.secret_key);
  // The public key can be derived from the secret one, so the secret key alone is enough to
  // restore the pair.
  EXPECT_EQ(PublicKeyOf(keys.secret_key), keys.public_key);
  EXPECT_EQ(ListKeyText(keys.public_key).size(), 44u);
  // Besides the empty text, these fail for different reasons: "AAAA" decodes to only three bytes,
  // the secret key has another size, 43 characters are not whole Base64 groups, and 44 exclamation
  // marks have the right length but are not Base64.
  for (const std::string& bad : {std::string(), std::string("AAAA"), ListKeyText(keys.secret_key),
                                ListKeyText(keys.public_key).substr(1), std::string(44, '!')}) {
    EXPECT_FALSE(ParseListPublicKey(bad)) << bad;
  }
  // The two kinds of key differ in size, so a public key given in place of the secret one is
  // refused when it is read, before any signing.
  EXPECT_FALSE(ParseListSecretKey(ListKeyText(keys.public_key)));
}

}  // namespace
}  // namespace qg
