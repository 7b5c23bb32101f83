/*
 * Builds small server-list documents as strings and checks what ParseServerList makes of them:
 * groups, servers, entries, web addresses and update items. The builders nest, so Entry goes into
 * Server, Server into Group, and List, Url and UpDate into Doc; values the reader must decode pass
 * through Enc on the way. The parser returns a ParsedList and writes the web addresses into an
 * object the caller passes in, which is why tests look at both. Later tests turn both into one
 * text with Dump, take a run on one thread as the reference and require the same text, canonical
 * form and error from other thread counts. Short checks of WebKeyName and CutTo close it.
 */
#include "app/server_list.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/config_codec.hpp"
#include "support/xml_escape.hpp"

namespace qg {
namespace {

// --- fixture builders: plain texts in, encoded XML out ----------------------

std::string Enc(const std::string& text) { return Escape(EncodeConfigValue(text)); }

// The name is the element's text, while addresses and port are attributes. All three are written
// even when the argument is empty, so a test that needs an entry with an attribute or its text
// missing has to spell out the element by hand.
std::string Entry(const std::string& name, const std::string& addrs = "10.0.0.1", const std::string& port = "7000") {
  return "<E Addrs=\"" + Enc(addrs) + "\" Port=\"" + Enc(port) + "\">" + Enc(name) + "</E>";
}

// `entries` is pasted in as it stands, so it may also hold comments, stray text or faulty
// elements.
std::string Server(const std::string& name, const std::string& entries) {
  return "<S Name=\"" + Enc(name) + "\">" + entries + "</S>";
}

// `extra` goes into the start tag unescaped and directly after Name, so it has to bring its own
// leading space and quotes, as in " Expanded=\"1\"".
std::string Group(const std::string& name, const std::string& servers, const std::string& extra = "") {
  return "<G Name=\"" + Enc(name) + "\"" + extra + ">" + servers + "</G>";
}

using Attributes = std::map<std::string, std::string>;

// An update item with valid defaults; `plain` overrides or removes
// (value "-") unencoded attributes, `encoded` the encoded ones.
std::string Item(const std::string& name, const Attributes& plain = {}, const Attributes& encoded = {}) {
  // Two maps are kept because these three values are encoded in the document and the seven below
  // are plain text. A key given in the wrong map would not replace the default but add a second
  // attribute of the same name, which is not well-formed XML.
  Attributes enc = {{"SDir", "data\\"}, {"FName", "Hum.wil"}, {"DUrl", "http://dl.example.com/Hum.rar"}};
  Attributes raw = {{"ZIP", "1"}, {"Check", "1"}, {"DType", "0"}, {"Date", "20240101"}, {"VAR", "3"},
                    {"MD5", "d41d8cd98f00b204e9800998ecf8427e"}, {"ID", "900150983cd24fb0d6963f7d28e17f72"}};
  // Assigning through [] replaces a default or adds a new key, so a caller names just what differs
  // from a valid item.
  for (const auto& [k, v] : encoded) enc[k] = v;
  for (const auto& [k, v] : plain) raw[k] = v;
  std::string xml = "<I";
  // The maps are sorted, so attributes come out in key order, encoded ones first: DUrl, FName,
  // SDir, then Check and the rest. The order in which a test lists its overrides has no effect on
  // the document.
  for (const auto& [k, v] : enc) {
    if (v != "-") xml += " " + k + "=\"" + Enc(v) + "\"";
  }
  for (const auto& [k, v] : raw) {
    if (v != "-") xml += " " + k + "=\"" + v + "\"";
  }
  return xml + ">" + Enc(name) + "</I>";
}

// Elements come out in key order, not in the order written at the call: Home before Loginframe
// before Payment.
std::string Url(const Attributes& keys) {
  std::string xml = "<Url>";
  // An empty value skips Enc and gives a bare element such as <Home></Home>, which is what the
  // test of kept web addresses relies on.
  for (const auto& [k, v] : keys) xml += "<" + k + ">" + (v.empty() ? "" : Enc(v)) + "</" + k + ">";
  return xml + "</Url>";
}

// Sections left at their defaults are absent from the document altogether, not present and empty.
// Server list, Url and UpDate stand in the order in which the tests expect a fault in one to cut
// off the next.
std::string Doc(const std::string& server_list, const std::string& url = "", const std::string& update = "") {
  return "<?xml version=\"1.0\" encoding=\"GB2312\"?>\r\n<List>" + server_list + url + update + "</List>";
}

std::string List(const std::string& groups) { return "<ServerList>" + groups + "</ServerList>"; }
std::string UpDate(const std::string& items) { return "<UpDate>" + items + "</UpDate>"; }

// The smallest list that lets a parse get as far as Url and UpDate. Without a stored group the
// parser reads neither, so tests about web addresses or items start from this.
const std::string kOneServer = List(Group("一区", Server("S1", Entry("E1"))));

// --- tests -------------------------------------------------------------------

TEST(ParseServerList, ReadsGroupsServersEntriesAddressesAndItems) {
  // The caller owns the addresses and the parser fills them in place; the returned list does not
  // carry them.
  WebAddresses web;
  std::string doc = Doc(List(Group("电信一区",
                                   Server("云海山庄", Entry("电信", "1.2.3.4,1.2.3.5", "7000,7001") +
                                                          Entry("网通", "5.6.7.8", "7100")) +
                                       Server("二服", Entry("E", "9.9.9.9", "1")),
                                   " Expanded=\"1\"") +
                             Group("网通", Server("三服", Entry("X")))),
                        Url({{"Loginframe", "http://www.example.com/login.htm"}, {"Home", "http://home/"}}),
                        UpDate(Item("补丁一") + Item("补丁二", {{"Check", "3"}, {"ZIP", "0"}, {"DType", "1"}})));
  ParsedList list = ParseServerList(doc, web);
  ASSERT_TRUE(list.loaded);
  EXPECT_TRUE(list.complete) << list.error;

  ASSERT_EQ(list.groups.size(), 2u);
  EXPECT_EQ(list.groups[0].Name, "电信一区");
  EXPECT_TRUE(list.groups[0].Expanded);
  EXPECT_FALSE(list.groups[1].Expanded);
  ASSERT_EQ(list.groups[0].Servers.size(), 2u);
  const TLServerInfo& server = *list.groups[0].Servers[0];
  EXPECT_EQ(server.Name, "云海山庄");
  EXPECT_EQ(server.Entries[0].Name, "电信");
  EXPECT_EQ(server.Entries[0].Addrs, "1.2.3.4,1.2.3.5");
  EXPECT_EQ(server.Entries[0].Port, "7000,7001");
  EXPECT_EQ(server.Entries[1].Name, "网通");
  // Two entries were given, so the third slot keeps its empty name. An empty name is how the tests
  // recognise a slot that was not filled.
  EXPECT_EQ(server.Entries[2].Name, "");
  // Both sets of entries have to agree in all eight slots, the empty ones included, not just in
  // the two that were filled.
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(server.ClientEntries[i].Name, server.Entries[i].Name);
    EXPECT_EQ(server.ClientEntries[i].Addrs, server.Entries[i].Addrs);
    EXPECT_EQ(server.ClientEntries[i].Port, server.Entries[i].Port);
  }
  EXPECT_FALSE(server.Open);

  EXPECT_EQ(web[Loginframe], "http://www.example.com/login.htm");
  EXPECT_EQ(web[Home], "http://home/");
  // Payment is not in this document, so its address is still the empty text it started with.
  EXPECT_EQ(web[Payment], "");

  ASSERT_EQ(list.items.size(), 2u);
  const TUpdateItem& item = list.items[0];
  EXPECT_EQ(item.DisplayName, "补丁一");
  EXPECT_EQ(item.SDir, "data\\");
  EXPECT_EQ(item.FName, "Hum.wil");
  EXPECT_EQ(item.DUrl, "http://dl.example.com/Hum.rar");
  EXPECT_TRUE(item.ZIP);
  EXPECT_EQ(item.DType, Channel::kDirect);
  EXPECT_EQ(item.Check, CheckMode::kWhenMissing);
  EXPECT_EQ(item.Date, 20240101);
  EXPECT_EQ(item.VAR, 3);
  EXPECT_EQ(item.MD5, "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(item.ID, "900150983cd24fb0d6963f7d28e17f72");
  // The second item overrides Check, ZIP and DType together, so these three lines show the values
  // come from the item itself and are not left over from the first.
  EXPECT_EQ(list.items[1].Check, CheckMode::kUnlessDigestListed);
  EXPECT_FALSE(list.items[1].ZIP);
  EXPECT_EQ(list.items[1].DType, Channel::kAlbum);
}

TEST(ParseServerList, MissingOrEmptyServerListReadsNothingElse) {
  const std::string url = Url({{"Loginframe", "http://login/"}});
  const std::string update = UpDate(Item("补丁"));
  // Five ways to have no groups: no element, a self-closed one, white space, a comment, and a name
  // in the wrong case. Url and UpDate are valid in each, so nothing but the missing groups can
  // explain why they stay unread.
  const std::string docs[] = {
      Doc("", url, update),
      Doc("<ServerList/>", url, update),
      Doc("<ServerList>\r\n  </ServerList>", url, update),
      Doc("<ServerList><!-- none yet --></ServerList>", url, update),
      Doc("<serverlist>" + Group("g", Server("s", Entry("e"))) + "</serverlist>", url, update),  // case matters
  };
  for (const std::string& doc : docs) {
    WebAddresses web;
    ParsedList list = ParseServerList(doc, web);
    // The document itself is well-formed, so it counts as loaded; `complete` is what tells the
    // caller that the list could not be used in full.
    EXPECT_TRUE(list.loaded) << doc;
    EXPECT_FALSE(list.complete) << doc;
    EXPECT_TRUE(list.groups.empty()) << doc;
    EXPECT_TRUE(list.items.empty()) << doc;
    EXPECT_EQ(web[Loginframe], "") << doc;
  }
}

TEST(ParseServerList, KeepsTheFirstEightStoredEntries) {
  // E0 to E7 fill the eight slots, E8 and E9 are surplus. The element added after them has no
  // Addrs or Port, which would end the parse with an error if it were read, so a complete parse
  // proves that reading stopped at the eighth.
  std::string entries;
  for (int i = 0; i < 10; ++i) entries += Entry("E" + std::to_string(i));
  entries += "<E>not even read</E>";  // behind the eighth stored entry
  WebAddresses web;
  ParsedList list = ParseServerList(Doc(List(Group("g", Server("s", entries)))), web);
  ASSERT_TRUE(list.complete) << list.error;
  const TLServerInfo& server = *list.groups[0].Servers[0];
  for (int i = 0; i < 8; ++i) EXPECT_EQ(server.Entries[i].Name, "E" + std::to_string(i));
}

TEST(ParseServerList, SkipsEntriesWithoutNameOrAddresses) {
  // One good entry, one without a name, one without addresses and one without a port. The middle
  // two are passed over without an error; the last is stored, because an empty port is accepted.
  // Slots count stored entries, so "C", fourth in the document, lands in slot 1.
  std::string entries = Entry("A") + Entry("") + Entry("B", "") + Entry("C", "1.1.1.1", "");
  WebAddresses web;
  ParsedList list = ParseServerList(Doc(List(Group("g", Server("s", entries)))), web);
  ASSERT_TRUE(list.complete) << list.error;
  const TLServerInfo& server = *list.groups[0].Servers[0];
  EXPECT_EQ(server.Entries[0].Name, "A");
  EXPECT_EQ(server.Entries[1].Name, "C");  // took the slot of the skipped ones
  EXPECT_EQ(server.Entries[1].Port, "");
  EXPECT_EQ(server.Entries[2].Name, "");
  // The copy for the client closes the gap in the same way.
  EXPECT_EQ(server.ClientEntries[1].Name, "C");
}

TEST(ParseServerList, CutsLongTextsToTheirFields) {
  // The prefix has 22 characters, and 98 more make 120, which is 20 over the limit of 100 for
  // DUrl. The assertion below guards that sum should the prefix change.
  const std::string long_url = "http://dl.example.com/" + std::string(98, 'u');
  ASSERT_EQ(long_url.size(), 120u);
  // Each text is longer than its field, for example 70 for a server name kept at 60 and 160 for
  // addresses kept at 150. Being too long is not an error: the parse completes and the surplus is
  // dropped. MD5 and ID are plain attributes and are cut too.
  std::string doc = Doc(List(Group("g", Server(std::string(70, 'n'), Entry(std::string(30, 'e'), std::string(160, '1'),
                                                                           std::string(90, '7'))))),
                        "", UpDate(Item(std::string(65, 'd'), {{"MD5", std::string(300, 'f')}, {"ID", std::string(40, 'a')}},
                                        {{"DUrl", long_url}, {"SDir", std::string(110, 's')}, {"FName", std::string(45, 'f')}})));
  WebAddresses web;
  ParsedList list = ParseServerList(doc, web);
  ASSERT_TRUE(list.complete) << list.error;
  const TLServerInfo& server = *list.groups[0].Servers[0];
  EXPECT_EQ(server.Name.size(), 60u);
  EXPECT_EQ(server.Entries[0].Name.size(), 24u);
  EXPECT_EQ(server.Entries[0].Addrs.size(), 150u);
  EXPECT_EQ(server.Entries[0].Port.size(), 80u);
  const TUpdateItem& item = list.items.at(0);
  // Comparing the text and not just its size shows that the front is kept and the tail goes.
  EXPECT_EQ(item.DUrl, long_url.substr(0, 100));
  EXPECT_EQ(item.DisplayName.size(), 60u);
  EXPECT_EQ(item.SDir.size(), 100u);
  EXPECT_EQ(item.FName.size(), 40u);
  EXPECT_EQ(item.MD5.size(), 255u);
  EXPECT_EQ(item.ID.size(), 32u);
}

TEST(ParseServerList, CheckModeFromTheFirstCharacter) {
  // Just the first character counts, so "3x" is read as 3, while " 1" is dropped because its first
  // character is a space. An item with an unusable Check is left out without ending the parse,
  // unlike an item that lacks Date or SDir.
  const struct {
    std::string check;
    int kept_as;  // -1: dropped
  } cases[] = {{"0", 0}, {"1", 1}, {"2", 2}, {"3", 3}, {"3x", 3}, {"4", -1}, {"", -1}, {"a", -1}, {" 1", -1}};
  for (const auto& c : cases) {
    WebAddresses web;
    // The item "next" has valid defaults and follows the tested one. If Check is bad it must be
    // the one item left, which shows that reading went on.
    ParsedList list = ParseServerList(Doc(kOneServer, "", UpDate(Item("i", {{"Check", c.check}}) + Item("next"))), web);
    ASSERT_TRUE(list.complete) << list.error;
    if (c.kept_as < 0) {
      ASSERT_EQ(list.items.size(), 1u) << "Check \"" << c.check << "\"";
      EXPECT_EQ(list.items[0].DisplayName, "next");
    } else {
      ASSERT_EQ(list.items.size(), 2u) << "Check \"" << c.check << "\"";
      EXPECT_EQ(static_cast<int>(list.items[0].Check), c.kept_as);
    }
  }
}

TEST(ParseServerList, FlagsAndNumbersAreReadExactly) {
  // ZIP and DType are on for "1"; "true", " 1" and a missing attribute mean off. A number has to
  // be valid as a whole: "-12" gives -12, but "abc", "7x" and 99999999999, too large for a 32-bit
  // int, each give 0 and keep the item. The dates and VAR values not overridden are the defaults
  // of Item, 20240101 and 3.
  const struct {
    Attributes plain;
    bool zip, dtype;
    int date, var;
  } cases[] = {
      {{{"ZIP", "1"}, {"DType", "1"}}, true, true, 20240101, 3},
      {{{"ZIP", "true"}, {"DType", " 1"}}, false, false, 20240101, 3},
      {{{"ZIP", "-"}, {"DType", "-"}}, false, false, 20240101, 3},  // optional
      {{{"Date", "abc"}, {"VAR", "-12"}}, true, false, 0, -12},
      {{{"Date", "99999999999"}, {"VAR", "7x"}}, true, false, 0, 0},
  };
  for (const auto& c : cases) {
    WebAddresses web;
    ParsedList list = ParseServerList(Doc(kOneServer, "", UpDate(Item("i", c.plain))), web);
    ASSERT_TRUE(list.complete) << list.error;
    ASSERT_EQ(list.items.size(), 1u);
    EXPECT_EQ(list.items[0].ZIP, c.zip);
    EXPECT_EQ(list.items[0].DType == Channel::kAlbum, c.dtype);
    EXPECT_EQ(list.items[0].Date, c.date);
    EXPECT_EQ(list.items[0].VAR, c.var);
  }
}

TEST(ParseServerList, GroupIsExpandedOnlyForExactlyOne) {
  // The flag is compared as text and not read as a number, which is why "01" does not expand the
  // group. Odd values are no error; they simply leave it collapsed.
  const struct {
    std::string attribute;
    bool expanded;
  } cases[] = {{" Expanded=\"1\"", true}, {" Expanded=\"true\"", false}, {" Expanded=\"01\"", false},
               {" Expanded=\"\"", false}, {"", false}};
  for (const auto& c : cases) {
    WebAddresses web;
    ParsedList list = ParseServerList(Doc(List(Group("g", Server("s", Entry("e")), c.attribute))), web);
    ASSERT_EQ(list.groups.size(), 1u);
    EXPECT_EQ(list.groups[0].Expanded, c.expanded) << c.attribute;
  }
}

TEST(ParseServerList, WebAddressesMissingFromALaterListKeepTheirValues) {
  // One object goes through three parses in a row, as the test is about what a later list leaves
  // untouched. The first call fills three addresses.
  WebAddresses web;
  ParseServerList(Doc(kOneServer, Url({{"Loginframe", "http://a/login"}, {"Home", "http://a/home"},
                                       {"Payment2", "http://a/pay2"}})),
                  web);
  // This list brings a new Loginframe, an empty Home and no Payment2. Only the first may change
  // anything.
  ParsedList second =
      ParseServerList(Doc(kOneServer, Url({{"Loginframe", "http://b/login"}, {"Home", ""}})), web);
  EXPECT_TRUE(second.complete) << second.error;
  EXPECT_EQ(web[Loginframe], "http://b/login");
  EXPECT_EQ(web[Home], "http://a/home");  // empty element: skipped
  EXPECT_EQ(web[Payment2], "http://a/pay2");  // element gone

  // Url and UpDate are optional: a document with servers alone still counts as complete.
  ParsedList third = ParseServerList(Doc(kOneServer), web);  // no Url at all
  EXPECT_TRUE(third.complete) << third.error;
  EXPECT_EQ(web[Loginframe], "http://b/login");
}

TEST(ParseServerList, MissingDateOnTheThirdItemEndsTheParseThere) {
  WebAddresses web;
  // Removing Date from the third item is a fault, unlike an unreadable Date, which gives 0. The
  // item behind it is valid but is no longer reached.
  std::string doc = Doc(List(Group("g1", Server("s1", Entry("e"))) + Group("g2", Server("s2", Entry("e")))),
                        Url({{"Loginframe", "http://login/"}}),
                        UpDate(Item("one") + Item("two") + Item("three", {{"Date", "-"}}) + Item("four")));
  ParsedList list = ParseServerList(doc, web);
  EXPECT_TRUE(list.loaded);
  EXPECT_FALSE(list.complete);
  // Items are counted from 1 in the error text, so the item with index 2 is reported as item 3.
  // The message has to name the missing attribute as well.
  EXPECT_NE(list.error.find("update item 3"), std::string::npos) << list.error;
  EXPECT_NE(list.error.find("Date"), std::string::npos) << list.error;
  // Groups and web addresses come before the items in the document and were already stored, so a
  // fault among the items does not undo them.
  EXPECT_EQ(list.groups.size(), 2u);
  EXPECT_EQ(web[Loginframe], "http://login/");
  ASSERT_EQ(list.items.size(), 2u);
  EXPECT_EQ(list.items[1].DisplayName, "two");
}

// Each document holds one fault; what comes before it stays.
TEST(ParseServerList, StopsAtTheFirstErrorAndKeepsWhatCameBefore) {
  const std::string good_group = Group("g1", Server("s1", Entry("e")));
  // A row states what must survive its fault. If the fault is in the server list, `loginframe` is
  // empty although the document has a Url, because reading ended before it. In the row with the
  // bad Payment, Loginframe comes first and keeps "L", while the items behind it are not read. A
  // faulty group or server is not stored itself, so `groups` and `servers_in_last_group` count
  // just the good ones in front.
  const struct {
    const char* fault;
    std::string doc;
    std::size_t groups;
    std::size_t servers_in_last_group;
    std::string first_entry_of_last_server;
    std::string loginframe;
    std::size_t items;
  } cases[] = {
      {"group without Name", Doc(List(good_group + "<G><S Name=\"" + Enc("s") + "\"/></G>"), Url({{"Loginframe", "L"}})),
       1, 1, "e", "", 0},
      {"server Name does not decode",
       Doc(List(Group("g", Server("s1", Entry("e")) + "<S Name=\"&lt;&lt;&lt;&lt;\"/>" + Server("s3", ""))),
           Url({{"Loginframe", "L"}})),
       1, 1, "e", "", 0},
      {"entry without text", Doc(List(Group("g", Server("s", Entry("a") + "<E Addrs=\"x\" Port=\"y\"/>")))), 1, 1, "a", "", 0},
      {"entry with an element for text",
       Doc(List(Group("g", Server("s", Entry("a") + "<E Addrs=\"" + Enc("1") + "\" Port=\"" + Enc("2") + "\"><b>" +
                                           Enc("x") + "</b></E>")))),
       1, 1, "a", "", 0},
      {"entry without Port",
       Doc(List(Group("g", Server("s", Entry("a") + "<E Addrs=\"" + Enc("1") + "\">" + Enc("b") + "</E>")))), 1, 1,
       "a", "", 0},
      {"empty encoded attribute", Doc(List(Group("g", Server("s", Entry("a") + "<E Addrs=\"\" Port=\"\">" + Enc("b") + "</E>")))),
       1, 1, "a", "", 0},
      {"Url value does not decode",
       Doc(List(good_group), "<Url><Loginframe>" + Enc("L") + "</Loginframe><Payment>xyz!</Payment></Url>",
           UpDate(Item("i"))),
       1, 1, "e", "L", 0},
      {"item with an element for text",
       Doc(List(good_group), "", UpDate(Item("i") + "<I><x/></I>" + Item("j"))), 1, 1, "e", "", 1},
      {"item without SDir", Doc(List(good_group), "", UpDate(Item("i") + Item("j", {}, {{"SDir", "-"}}))), 1, 1, "e",
       "", 1},
      {"item without ID", Doc(List(good_group), "", UpDate(Item("i", {{"ID", "-"}}))), 1, 1, "e", "", 0},
  };
  for (const auto& c : cases) {
    WebAddresses web;
    ParsedList list = ParseServerList(c.doc, web);
    EXPECT_TRUE(list.loaded) << c.fault;
    EXPECT_FALSE(list.complete) << c.fault;
    EXPECT_FALSE(list.error.empty()) << c.fault;
    // These two have to be assertions that end the test: the lines below call back() on both
    // vectors, which is undefined on an empty one.
    ASSERT_EQ(list.groups.size(), c.groups) << c.fault;
    ASSERT_EQ(list.groups.back().Servers.size(), c.servers_in_last_group) << c.fault;
    EXPECT_EQ(list.groups.back().Servers.back()->Entries[0].Name, c.first_entry_of_last_server) << c.fault;
    EXPECT_EQ(web[Loginframe], c.loginframe) << c.fault;
    EXPECT_EQ(list.items.size(), c.items) << c.fault;
  }
}

TEST(ParseServerList, ErrorInsideAGroupLeavesItCollapsed) {
  WebAddresses web;
  ParsedList list =
      ParseServerList(Doc(List(Group("g", Server("s", Entry("a")) + "<S/>", " Expanded=\"1\""))), web);
  EXPECT_FALSE(list.complete);
  ASSERT_EQ(list.groups.size(), 1u);
  // The group does ask to be expanded, but its second server has no Name. A group whose servers
  // could not be read to the end stays collapsed, and a parse on several threads has to keep to
  // that as well.
  EXPECT_FALSE(list.groups[0].Expanded);
}

TEST(ParseServerList, PassesOverCommentsAndStrayTextInContainers) {
  // The server list is written by hand here so that a comment and stray text can stand directly
  // inside it. More of the same sits in the group, the server, Url and UpDate.
  std::string doc = Doc(
      "<ServerList>\r\n  <!-- group -->\r\n  stray\r\n" +
          Group("g", "<!-- c -->" + Server("s", "\r\n    " + Entry("a") + "<?pi x?>text" + Entry("b") + "\r\n")) +
          "</ServerList>",
      "<Url><!-- c --><Home>\r\n  " + Enc("http://home/") + "\r\n</Home></Url>",
      "<UpDate>\r\n<!-- c -->" + Item("i") + "\r\n</UpDate>");
  WebAddresses web;
  ParsedList list = ParseServerList(doc, web);
  EXPECT_TRUE(list.complete) << list.error;
  ASSERT_EQ(list.groups.size(), 1u);
  ASSERT_EQ(list.groups[0].Servers.size(), 1u);
  // The processing instruction and the text between the two entries take no slot, so "b" directly
  // follows "a".
  EXPECT_EQ(list.groups[0].Servers[0]->Entries[1].Name, "b");
  EXPECT_EQ(web[Home], "http://home/");  // white space around the text is ignored
  EXPECT_EQ(list.items.size(), 1u);
}

TEST(ParseServerList, AcceptsCdataText) {
  // The text goes in without Escape because XML does not resolve escapes inside CDATA. With Enc, a
  // "&lt;" would reach the decoder as four characters and no longer be the encoded value.
  std::string doc = Doc(List(Group("g", Server("s", "<E Addrs=\"" + Enc("1.1.1.1") + "\" Port=\"" + Enc("7000") +
                                                        "\"><![CDATA[" + EncodeConfigValue("名") + "]]></E>"))));
  WebAddresses web;
  ParsedList list = ParseServerList(doc, web);
  ASSERT_TRUE(list.complete) << list.error;
  EXPECT_EQ(list.groups[0].Servers[0]->Entries[0].Name, "名");
}

TEST(ParseServerList, JoinsTextSplitIntoSeveralNodes) {
  // The encoded value is cut after ten characters, the first part written as ordinary text and the
  // rest as CDATA. The reader has to join both before decoding, since the value was encoded as
  // one.
  const std::string encoded = EncodeConfigValue("http://www.example.com/home.htm");
  const std::string head = encoded.substr(0, 10);
  const std::string tail = encoded.substr(10);
  // A "]]>" in the second part would end the CDATA section early and the document would no longer
  // say what the test means.
  ASSERT_EQ(tail.find("]]>"), std::string::npos);
  std::string doc = Doc(kOneServer, "<Url><Home>" + Escape(head) + "<![CDATA[" + tail +
                                        "]]></Home></Url>");
  WebAddresses web;
  ParsedList list = ParseServerList(doc, web);
  ASSERT_TRUE(list.complete) << list.error;
  EXPECT_EQ(web[Home], "http://www.example.com/home.htm");
}

// Entry texts made of several pieces with white space in front: each server's
// entry must decode to its own name, never to the one in the same place of
// the server before it (the joined text is rebuilt for every element).
TEST(ParseServerList, SplitEntryTextsWithLeadingSpaceDecodeOnTheirOwn) {
  // The space in front is inside the first CDATA section and thus part of the text, so the reader
  // has to strip it after joining. The second section makes the text consist of two nodes even
  // when it holds nothing but spaces.
  auto split_entry = [](const std::string& name, const std::string& trailing) {
    return "<E Addrs=\"" + Enc("1.1.1.1") + "\" Port=\"" + Enc("7000") + "\"><![CDATA[ " +
           EncodeConfigValue(name) + "]]><![CDATA[" + trailing + "]]></E>";
  };
  struct Case {
    const char* what;
    std::string second_trailing;
  };
  // In the first case both joined texts have the same length, so a reader that recognised a text
  // by its place and size alone would take the second for the first. In the other case the second
  // text is 199 characters longer.
  const Case cases[] = {
      {"same length, buffer reused", " "},
      {"longer, buffer moved", std::string(200, ' ')},
  };
  for (const Case& c : cases) {
    // The first case depends on this: if the two names encoded to different lengths, the joined
    // texts would differ in size and the test would prove less.
    ASSERT_EQ(EncodeConfigValue("E1").size(), EncodeConfigValue("E2").size());
    std::string doc = Doc(List(Group("g", Server("s1", split_entry("E1", " ")) +
                                              Server("s2", split_entry("E2", c.second_trailing)))));
    WebAddresses web;
    ParsedList list = ParseServerList(doc, web);
    ASSERT_TRUE(list.complete) << c.what << ": " << list.error;
    EXPECT_EQ(list.groups[0].Servers[0]->Entries[0].Name, "E1") << c.what;
    EXPECT_EQ(list.groups[0].Servers[1]->Entries[0].Name, "E2") << c.what;
  }
}

TEST(ParseServerList, UnreadableDocumentsAreNotLoaded) {
  // Nothing, plain text, tags that do not match, no root element, and a document cut off. The
  // header and line break take 41 characters, <List> 6 and <ServerList> 12, so 60 characters end
  // right after the "<" of the first group.
  const std::string docs[] = {
      "",
      "not xml at all",
      "<List><ServerList></List>",
      "<?xml version=\"1.0\"?><!-- only a comment -->",
      Doc(kOneServer).substr(0, 60),
  };
  for (const std::string& doc : docs) {
    WebAddresses web;
    // Set beforehand to show that a document that cannot be loaded leaves the caller's addresses
    // as they were.
    web[Home] = "kept";
    ParsedList list = ParseServerList(doc, web);
    EXPECT_FALSE(list.loaded) << doc;
    EXPECT_FALSE(list.complete) << doc;
    EXPECT_TRUE(list.groups.empty()) << doc;
    EXPECT_FALSE(list.error.empty()) << doc;
    EXPECT_EQ(web[Home], "kept");
  }
}

// --- reading on several threads ---------------------------------------------

// Everything a parse gives, in one text, so that two parses can be compared
// whole.
std::string Dump(const ParsedList& list, const WebAddresses& web) {
  // Texts stand in brackets so that an empty one, or a space at either end, shows up in the
  // comparison. Flags are printed as 0 or 1. A field left out here could differ between two runs
  // unnoticed, so a new field of the list belongs in this text too.
  std::string out = "loaded " + std::to_string(list.loaded) + " complete " + std::to_string(list.complete) +
                    " error [" + list.error + "]\n";
  for (const ServerGroup& group : list.groups) {
    out += "group [" + group.Name + "] expanded " + std::to_string(group.Expanded) + "\n";
    for (const auto& server : group.Servers) {
      // Servers are held through pointers. An empty one is printed as such, so that a slot left
      // unfilled fails the comparison with a readable text instead of crashing the test.
      if (!server) {
        out += " (no server)\n";
        continue;
      }
      out += " server [" + server->Name + "]\n";
      // Each slot is printed twice, first the entry and then its client copy, so a difference in
      // either one is seen.
      for (std::size_t i = 0; i < server->Entries.size(); ++i) {
        for (const TLServerEntry* entry : {&server->Entries[i], &server->ClientEntries[i]}) {
          out += "  [" + entry->Name + "] [" + entry->Addrs + "] [" + entry->Port + "]\n";
        }
      }
    }
  }
  for (std::size_t i = 0; i < list.items.size(); ++i) {
    const TUpdateItem& item = list.items[i];
    // `item_places` runs parallel to `items` and is read with the same index, so it must have at
    // least as many elements.
    out += "item " + std::to_string(list.item_places[i]) + " [" + item.DisplayName + "] [" + item.SDir + "] [" +
           item.FName + "] [" + item.DUrl + "] " + std::to_string(item.ZIP) + " " +
           std::to_string(static_cast<int>(item.DType)) + " " + std::to_string(item.Date) + " " +
           std::to_string(item.VAR) + " [" + item.MD5 + "] [" + item.ID + "] " +
           std::to_string(static_cast<int>(item.Check)) + "\n";
  }
  for (std::size_t place : list.dropped_items) out += "dropped " + std::to_string(place) + "\n";
  for (const std::string& address : web) out += "web [" + address + "]\n";
  return out;
}

// A list of `groups` groups of `servers` servers of three entries each, with
// the element at `fault` (group, server, entry; -1 for none) made faulty in
// the way `fault_kind` names.
struct ListShape {
  // The cases set these by position: groups, servers, fault, then the place of the fault counted
  // from 0. An index left at -1 matches no element, and the faults kUrl and kItem do not look at
  // the place.
  int groups = 4, servers = 6;
  enum Fault { kNone, kGroupName, kServerName, kEntryPort, kEntryText, kUrl, kItem } fault = kNone;
  int group = -1, server = -1, entry = -1;
};

std::string ShapedList(const ListShape& shape) {
  std::string groups;
  for (int g = 0; g < shape.groups; ++g) {
    // The three flags build on each other, so a fault lands on one element and not on the same
    // server or entry number of other groups.
    const bool here_g = g == shape.group;
    std::string servers;
    for (int s = 0; s < shape.servers; ++s) {
      const bool here_s = here_g && s == shape.server;
      std::string entries;
      for (int e = 0; e < 3; ++e) {
        const bool here_e = here_s && e == shape.entry;
        // The address spells out where the entry belongs: group 2, server 4, entry 0 gives
        // 10.2.4.0. An entry that ended up in the wrong place would therefore change the dump.
        const std::string addr = "10." + std::to_string(g) + "." + std::to_string(s) + "." + std::to_string(e);
        if (here_e && shape.fault == ListShape::kEntryPort) {
          entries += "<E Addrs=\"" + Enc(addr) + "\">" + Enc("线路") + "</E>";
        } else if (here_e && shape.fault == ListShape::kEntryText) {
          entries += "<E Addrs=\"" + Enc(addr) + "\" Port=\"" + Enc("7000") + "\">!!</E>";
        } else {
          // Every third server repeats the names and ports of the one before
          // (the readers' per-field memory); entry 2 of some is skipped.
          entries += Entry((s % 3 == 2 && e == 2) ? "" : "线路" + std::to_string(e + s % 3), addr,
                           "7000," + std::to_string(7100 + e));
        }
      }
      if (here_s && shape.fault == ListShape::kServerName) {
        // "x y" is written without encoding and does not decode, so the attribute is there but its
        // value is a fault. The group fault below is of the other kind, a Name that is missing.
        servers += "<S Name=\"x y\">" + entries + "</S>";
      } else {
        servers += Server("服" + std::to_string(g) + "-" + std::to_string(s), entries);
      }
    }
    if (here_g && shape.fault == ListShape::kGroupName) {
      groups += "<G Expanded=\"1\">" + servers + "</G>";
    } else {
      // Groups with an odd index are expanded. That is why the cases about an expanded group put
      // their fault in group 1.
      groups += Group("区" + std::to_string(g), servers, g % 2 ? " Expanded=\"1\"" : "");
    }
  }
  // In the faulty form Loginframe is good and comes first, so it has to be kept before "!" ends
  // the parse.
  const std::string url = shape.fault == ListShape::kUrl
                              ? "<Url><Loginframe>" + Enc("http://login/") + "</Loginframe><Home>!</Home></Url>"
                              : Url({{"Loginframe", "http://login/"}, {"Home", "http://home/"}});
  // The second item has a Check outside 0 to 3 and is dropped in every shape, which gives the
  // dropped places in the dump something to show. Only a missing VAR on the third item ends the
  // parse.
  const std::string items =
      Item("一") + Item("二", {{"Check", "9"}}) + (shape.fault == ListShape::kItem ? Item("三", {{"VAR", "-"}}) : Item("三"));
  return Doc(List(groups), url, UpDate(items));
}

// However many threads read the servers, the parse keeps what one reader
// keeps, stops with the same error text, and gives the same canonical form.
TEST(ParseServerList, ThreadsChangeNothing) {
  using F = ListShape;
  // Faults sit at the start, in the middle and at the end of the list, so that with several
  // readers different ones run into them. The long lists have 20 groups of 60 servers, 1200 in
  // all.
  const struct {
    const char* what;
    ListShape shape;
  } cases[] = {
      {"whole list", {}},
      {"one server", {1, 1}},
      {"many servers in one group", {1, 40}},
      {"groups without servers", {5, 0}},
      {"first group's name", {4, 6, F::kGroupName, 0}},
      {"a middle group's name", {4, 6, F::kGroupName, 2}},
      {"last group's name", {4, 6, F::kGroupName, 3}},
      {"first server's name", {4, 6, F::kServerName, 0, 0}},
      {"a server's name inside an expanded group", {4, 6, F::kServerName, 1, 2}},
      {"last server's name", {4, 6, F::kServerName, 3, 5}},
      {"an entry without Port in an expanded group", {4, 6, F::kEntryPort, 1, 1, 1}},
      {"an entry whose text does not decode", {4, 6, F::kEntryText, 2, 4, 0}},
      {"last entry of a long group", {1, 40, F::kEntryPort, 0, 39, 2}},
      {"a Url value", {4, 6, F::kUrl}},
      {"an item", {4, 6, F::kItem}},
      // Long enough for values to be decoded ahead while the document loads.
      {"a long list", {20, 60}},
      {"a server's name late in a long list", {20, 60, F::kServerName, 17, 31}},
      {"an entry early in a long list", {20, 60, F::kEntryText, 1, 3, 1}},
      {"an item behind a long list", {20, 60, F::kItem}},
  };
  for (const auto& c : cases) {
    const std::string doc = ShapedList(c.shape);
    WebAddresses one_web;
    // The addresses are passed to both calls by reference, and the inner one has returned before
    // Dump starts, so the dump sees them filled.
    const std::string one = Dump(ParseServerList(doc, one_web, 1), one_web);
    std::string one_error;
    const std::optional<std::string> one_form = CanonicalListForm(doc, &one_error, 1);
    // A canonical form exists only for a list without a fault. This also checks that each faulty
    // shape really is faulty; otherwise the comparisons below would pass without testing a stop.
    EXPECT_EQ(one_form.has_value(), c.shape.fault == ListShape::kNone) << c.what;
    // 0 must be accepted and give the same result. 64 is more than the 24 servers of a 4 by 6
    // list, so there are also runs with more threads than servers.
    for (unsigned threads : {0u, 2u, 3u, 5u, 64u}) {
      // A fresh object for each run: addresses missing from a parse keep their old values, so one
      // left from the run before could hide that this run did not read it.
      WebAddresses web;
      EXPECT_EQ(Dump(ParseServerList(doc, web, threads), web), one) << c.what << ", " << threads << " threads";
      std::string error;
      EXPECT_EQ(CanonicalListForm(doc, &error, threads), one_form) << c.what << ", " << threads << " threads";
      EXPECT_EQ(error, one_error) << c.what << ", " << threads << " threads";
    }
  }
}

// A long list is loaded in pieces cut between its groups, but only where
// that is sure to read as the whole document does. Each document here puts
// something in the way of a cut that only looks for a group's end tag, or of
// the proof that a cut is sound; every one must parse, fail and give its
// canonical form exactly as on one thread.
TEST(ParseServerList, PiecesReadAsTheWholeDocumentDoes) {
  // `between` is put after each group, the last one included, and `name` replaces the tag name of
  // the groups but not of the elements in them.
  auto groups = [](int count, const std::string& between = "", const std::string& name = "G") {
    std::string xml;
    for (int g = 0; g < count; ++g) {
      std::string servers;
      for (int s = 0; s < 3; ++s) {
        servers += Server("服" + std::to_string(g) + "-" + std::to_string(s),
                          Entry("线路" + std::to_string(s)) + Entry("备用", "10.0.0." + std::to_string(g)));
      }
      std::string group = Group("区" + std::to_string(g), servers, g % 2 ? " Expanded=\"1\"" : "");
      // The first two characters "<G" and the last four "</G>" are cut off and put back under the
      // new name. For <G Name="x"></G>, 16 characters long, the ten from position 2 are kept, and
      // "H" gives <H Name="x"></H>.
      if (name != "G") group = "<" + name + group.substr(2, group.size() - 6) + "</" + name + ">";
      xml += group + between;
    }
    return xml;
  };
  const std::string url = Url({{"Home", "http://home/"}});
  const std::string items = UpDate(Item("一") + Item("二"));
  const std::string plain = groups(12);
  // Built by count, because a string made from the literal "\0" would end at that byte and be
  // empty.
  const std::string nul(1, '\0');
  // No row says what its document should give. Some are not well-formed and may fail to load; the
  // rule is that the outcome equals the one on a single thread. The last row cuts at half the
  // length the document has without Url and items, so the cut falls within the server list.
  const struct {
    const char* what;
    std::string doc;
  } cases[] = {
      {"a plain list", Doc(List(plain), url, items)},
      {"white space and text between groups", Doc(List(groups(12, "\r\n  text &amp; more\r\n")), url, items)},
      {"comments holding a group's end between groups", Doc(List(groups(12, "<!-- </G> -->")), url, items)},
      {"a comment holding a group's end inside a group",
       Doc(List(groups(5) + Group("c", "<!-- </G> -->" + Server("s", Entry("e"))) + groups(6)), url, items)},
      {"an attribute value holding a group's end",
       Doc(List(groups(5) + Group("a", Server("s", Entry("e")), " Extra=\"</G>\"") + groups(6)), url, items)},
      {"CDATA holding the ends of a group and of ServerList",
       Doc(List(groups(12, "<![CDATA[</G></ServerList>]]>")), url, items)},
      {"a processing instruction holding a group's end", Doc(List(groups(12, "<?pi </G> ?>")), url, items)},
      {"a document type declaration between groups", Doc(List(groups(6) + "<!DOCTYPE x>" + groups(6)), url, items)},
      {"a NUL byte between groups", Doc(List(groups(6) + nul + groups(6)), url, items)},
      {"a NUL byte inside a group's name", Doc(List(groups(6) + "<G Name=\"a" + nul + "b\"></G>" + groups(6)), url, items)},
      {"ServerList's end inside a comment in it",
       Doc(List(groups(6) + "<!-- </ServerList> -->" + groups(6)), url, items)},
      {"entries named like the groups",
       Doc(List(groups(4) + Group("e", Server("s", "<G Addrs=\"" + Enc("1.2.3.4") + "\" Port=\"" + Enc("7000") +
                                                        "\">" + Enc("线路") + "</G>")) +
                groups(6)),
           url, items)},
      {"groups whose end tags hold white space", Doc(List(groups(12, "", "G") + "<G Name=\"" + Enc("x") + "\"></G >"), url, items)},
      {"groups of two names", Doc(List(groups(6) + groups(6, "", "H")), url, items)},
      {"a group's end where ServerList should end", Doc(List(groups(12) + "</G>"), url, items)},
      {"a group left open", Doc(List(groups(6) + "<G Name=\"" + Enc("x") + "\">" + groups(5)), url, items)},
      {"a stray end tag between groups", Doc(List(groups(6) + "</S>" + groups(6)), url, items)},
      {"items named like the groups behind a short ServerList",
       Doc(List(groups(2)), url, "<UpDate>" + std::string(4000, ' ') + "<G/></G><G>" + Enc("x") + "</G></UpDate>")},
      {"a second ServerList", Doc(List(groups(6)) + List(groups(6)), url, items)},
      {"ServerList below another element", Doc("<X>" + List(plain) + "</X>", url, items)},
      {"ServerList below another element, an empty one in the root",
       Doc("<X>" + List(plain) + "</X><ServerList/>", url, items)},
      {"ServerList as the root", "<?xml version=\"1.0\"?>" + List(plain)},
      {"ServerList's start tag in the root's attribute",
       "<List A=\"<ServerList>\">" + List(plain) + url + items + "</List>"},
      {"ServerList's start tag in a comment before it", Doc("<!-- <ServerList> -->" + List(plain), url, items)},
      {"a byte order mark", "\xEF\xBB\xBF" + Doc(List(plain), url, items)},
      {"an encoding the reader converts",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><List>" +
           List(groups(6) + Group("x", Server("s", Entry("e")), " Expanded=\"\xE9\"") + groups(6)) +
           url + items + "</List>"},
      {"a list cut short inside a group", Doc(List(plain), url, items).substr(0, Doc(List(plain)).size() / 2)},
  };
  for (const auto& c : cases) {
    // The reference run, made anew for each document, since its dump, form and error text are what
    // the other thread counts have to reproduce.
    WebAddresses one_web;
    const std::string one = Dump(ParseServerList(c.doc, one_web, 1), one_web);
    std::string one_error;
    const std::optional<std::string> one_form = CanonicalListForm(c.doc, &one_error, 1);
    for (unsigned threads : {0u, 2u, 3u, 4u, 8u, 64u}) {
      WebAddresses web;
      EXPECT_EQ(Dump(ParseServerList(c.doc, web, threads), web), one) << c.what << ", " << threads << " threads";
      std::string error;
      EXPECT_EQ(CanonicalListForm(c.doc, &error, threads), one_form) << c.what << ", " << threads << " threads";
      EXPECT_EQ(error, one_error) << c.what << ", " << threads << " threads";
    }
  }
}

// The reader that stops first in document order decides, even when readers
// further on stopped too.
TEST(ParseServerList, TheFirstFaultDecidesWhenSeveralThreadsStop) {
  std::string groups;
  for (int g = 0; g < 6; ++g) {
    std::string servers;
    // The server with index 1 lacks its Name in all six groups, so readers that start in different
    // groups can each stop at a fault of their own.
    for (int s = 0; s < 4; ++s) servers += (s == 1) ? "<S/>" : Server("s", Entry("e"));  // a fault in every group
    groups += Group("g" + std::to_string(g), servers, " Expanded=\"1\"");
  }
  // With 6 groups of 4 servers there are 24 servers, so the counts go from one reader for all of
  // them to as many threads as there are servers.
  for (unsigned threads : {1u, 2u, 6u, 24u}) {
    WebAddresses web;
    const ParsedList list = ParseServerList(Doc(List(groups)), web, threads);
    // Counted from 1, this is the group with index 0 and the server with index 1. What other
    // readers stored from later groups must not show up: one group with its one good server is
    // left, and it is collapsed because it was not read to the end.
    EXPECT_EQ(list.error, "group 1, server 2: attribute Name is missing") << threads << " threads";
    ASSERT_EQ(list.groups.size(), 1u) << threads << " threads";
    EXPECT_EQ(list.groups[0].Servers.size(), 1u) << threads << " threads";
    EXPECT_FALSE(list.groups[0].Expanded) << threads << " threads";
  }
}

TEST(WebKeyName, NamesTheUrlElements) {
  // The names have to match the element names in the document exactly, as the parser treats upper
  // and lower case as different. EXPECT_STREQ compares the characters; EXPECT_EQ on two C strings
  // would compare pointers.
  EXPECT_STREQ(WebKeyName(Loginframe), "Loginframe");
  EXPECT_STREQ(WebKeyName(Payment2), "Payment2");
  EXPECT_STREQ(WebKeyName(Home), "Home");
}

TEST(CutTo, CutsBytesNotCharacters) {
  // The expected text is cut by bytes as well, so the check holds whatever encoding the source is
  // in and even where the cut splits a character. A limit beyond the end, 10 for three bytes,
  // leaves the text as it is.
  EXPECT_EQ(CutTo("云海山庄", 3), std::string("云海山庄").substr(0, 3));
  EXPECT_EQ(CutTo("abc", 10), "abc");
}

}  // namespace
}  // namespace qg
