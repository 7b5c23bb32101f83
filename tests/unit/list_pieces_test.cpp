/*
 * Checks ProposePieces, which looks for places to split a server list document into pieces. One
 * test builds documents with Groups and holds the proposed cuts against offsets found by plain
 * string search. The other feeds it input for which the answer must be an empty optional.
 */
#include "app/list_pieces.hpp"

#include <gtest/gtest.h>

#include <string>

namespace qg {
namespace {

// The line break after each group makes the spot just past </G> differ from the start of the next
// group.
std::string Groups(int count) {
  std::string xml;
  for (int g = 0; g < count; ++g) xml += "<G Name=\"g" + std::to_string(g) + "\"><S Name=\"s\"><E>e</E></S></G>\r\n";
  return xml;
}

// Each proposed cut: the first just past ServerList's start tag, the last at
// its end tag, the ones between just past a group's end, in order.
TEST(ProposePieces, CutsJustPastTheEndsOfGroups) {
  // The ">" inside the quoted value must not pass for the end of the start tag: the content is
  // expected to begin at head.size().
  const std::string head = "<?xml version=\"1.0\"?><List><ServerList Note=\"a > b\">";
  const std::string doc = head + Groups(8) + "</ServerList><UpDate/></List>";
  for (std::size_t parts : {2u, 3u, 4u, 8u, 20u}) {
    const std::optional<ListPieces> pieces = ProposePieces(doc, parts);
    ASSERT_TRUE(pieces) << parts << " parts";
    EXPECT_EQ(pieces->name_at, doc.find("ServerList"));
    EXPECT_EQ(pieces->ContentBegin(), head.size());
    EXPECT_EQ(pieces->ContentEnd(), doc.find("</ServerList>"));
    EXPECT_GE(pieces->Count(), 2u);
    // Eight groups bound the result: 20 parts may give at most 8 pieces, 3 parts at most 3.
    EXPECT_LE(pieces->Count(), std::min<std::size_t>(parts, 8));
    // Starts at 1, since cut 0 follows the start tag and has no </G> before it.
    for (std::size_t k = 1; k < pieces->Count(); ++k) {
      EXPECT_LT(pieces->cuts[k - 1], pieces->cuts[k]);
      EXPECT_EQ(doc.substr(pieces->cuts[k] - 4, 4), "</G>") << parts << " parts, cut " << k;
    }
  }
}

TEST(ProposePieces, ProposesNothingWhereNoCutIsToBeHad) {
  const struct {
    const char* what;
    std::string doc;
    std::size_t parts;
  } cases[] = {
      {"one part", "<L><ServerList>" + Groups(8) + "</ServerList></L>", 1},
      {"no ServerList", "<L><Servers>" + Groups(8) + "</Servers></L>", 4},
      {"another element's name that starts alike", "<L><ServerListX>" + Groups(8) + "</ServerListX></L>", 4},
      {"an empty element", "<L><ServerList/>" + Groups(8) + "</L>", 4},
      {"no end tag", "<L><ServerList>" + Groups(8), 4},
      {"a start tag left open", "<L><ServerList", 4},
      {"a comment first", "<L><ServerList><!-- x -->" + Groups(8) + "</ServerList></L>", 4},
      {"text only", "<L><ServerList>text</ServerList></L>", 4},
      {"a single group", "<L><ServerList>" + Groups(1) + "</ServerList></L>", 4},
      {"group ends that hold white space", "<L><ServerList><G></G ><G></G ><G></G ></ServerList></L>", 4},
  };
  for (const auto& c : cases) EXPECT_FALSE(ProposePieces(c.doc, c.parts)) << c.what;
}

}  // namespace
}  // namespace qg
