/*
 * Turns readable XML lists into their published form with MakePublishedList and checks the result
 * from the reader's side. The published text goes straight into ParseServerList, so maker and
 * parser are tested as a pair: what one encodes, the other must give back. Further tests cover the
 * marker lines around the document and the ListError raised for input that cannot be published.
 */
#include "qgtool/list_maker.hpp"

#include <gtest/gtest.h>

#include <string>

#include "app/server_list.hpp"

namespace qg {
namespace {

// A u8 literal has the type char8_t in C++20, so it needs this cast before a std::string can take
// its bytes.
std::string Utf8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

// A readable list as an operator writes it, in UTF-8.
const std::string kPlain = Utf8(u8R"(<?xml version="1.0" encoding="UTF-8"?>
<List>
  <!-- servers -->
  <ServerList>
    <G Name="电信区" Expanded="1">
      <S Name="云海山庄">
        <E Addrs="1.2.3.4,1.2.3.5" Port="7000,7001">电信</E>
        <E Addrs="5.6.7.8" Port="7000"></E>
      </S>
    </G>
  </ServerList>
  <Url>
    <Loginframe>http://www.example.com/login.htm?a=1&amp;b=2</Loginframe>
    <Home></Home>
    <Other>left alone</Other>
  </Url>
  <UpDate>
    <I SDir="data\" FName="Hum.wil" DUrl="http://dl.example.com/Hum.rar" ZIP="1" Check="3" DType="0"
       Date="20240101" VAR="2" MD5="D41D8CD98F00B204E9800998ECF8427E" ID="900150983cd24fb0d6963f7d28e17f72">人物补丁</I>
  </UpDate>
</List>
)");

TEST(MakePublishedList, TheLauncherReadsBackThePlainValues) {
  std::string published = qgtool::MakePublishedList(kPlain, false);
  EXPECT_EQ(published.find(Utf8(u8"云海")), std::string::npos) << "encoded values must not stay readable";
  EXPECT_NE(published.find("encoding=\"UTF-8\""), std::string::npos);
  EXPECT_NE(published.find("<Other>left alone</Other>"), std::string::npos);

  WebAddresses web;
  // The list has an empty Home element, and an empty address must not replace one that is already
  // set.
  web[Home] = "earlier";
  ParsedList list = ParseServerList(published, web);
  ASSERT_TRUE(list.complete) << list.error;
  ASSERT_EQ(list.groups.size(), 1u);
  // This literal has no u8 prefix, so the build's execution character set must be GBK for the
  // bytes to match.
  EXPECT_EQ(list.groups[0].Name, "电信区");  // GBK inside the launcher
  EXPECT_TRUE(list.groups[0].Expanded);
  const TLServerInfo& server = *list.groups[0].Servers.at(0);
  EXPECT_EQ(server.Name, "云海山庄");
  EXPECT_EQ(server.Entries[0].Name, "电信");
  EXPECT_EQ(server.Entries[0].Port, "7000,7001");
  EXPECT_EQ(server.Entries[1].Name, "");  // empty name: skipped by the launcher
  EXPECT_EQ(web[Loginframe], "http://www.example.com/login.htm?a=1&b=2");
  EXPECT_EQ(web[Home], "earlier");
  ASSERT_EQ(list.items.size(), 1u);
  EXPECT_EQ(list.items[0].DisplayName, "人物补丁");
  EXPECT_EQ(list.items[0].SDir, "data\\");
  EXPECT_EQ(list.items[0].DUrl, "http://dl.example.com/Hum.rar");
  EXPECT_EQ(list.items[0].Check, qg::CheckMode::kUnlessDigestListed);
  EXPECT_EQ(list.items[0].Date, 20240101);
  EXPECT_EQ(list.items[0].MD5, "D41D8CD98F00B204E9800998ECF8427E");
}

TEST(MakePublishedList, MarkersFrameTheDocument) {
  std::string published = qgtool::MakePublishedList("<List><ServerList/></List>", true);
  // Searching backwards from position 0 makes this a test for the beginning of the text. The input
  // has no XML declaration, so the maker has to add it.
  EXPECT_EQ(published.rfind("$BEGIN\n<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u) << published;
  EXPECT_EQ(published.substr(published.size() - 5), "$END\n");
}

// Places in the messages count from 1, so the operator can find the faulty element. The cases are
// an unclosed document, an element inside an entry's text, and a value of 20000 characters.
TEST(MakePublishedList, RefusesWhatTheLauncherCouldNotRead) {
  const struct {
    std::string plain;
    std::string message;
  } cases[] = {
      {"<List><ServerList>", "well-formed"},
      {"<List><ServerList><G Name=\"g\"><S Name=\"s\"><E Addrs=\"a\" Port=\"p\"><b/></E></S></G></ServerList></List>",
       "group 1, server 1, entry 1"},
      {"<List><UpDate><I SDir=\"" + std::string(20000, 'x') + "\">n</I></UpDate></List>", "update item 1, attribute SDir"},
  };
  for (const auto& c : cases) {
    try {
      qgtool::MakePublishedList(c.plain, false);
      ADD_FAILURE() << "accepted: " << c.plain.substr(0, 80);
    } catch (const qgtool::ListError& error) {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
  }
}

}  // namespace
}  // namespace qg
