/*
 * Tests how GateSession frames requests and picks a reply out of the text of a single read.
 * SendFramed sends '#', a sequence digit, the coded text and '!'; Read answers a lone '*' with
 * "#+!" or returns the first complete reply. The digit lives on from call to call, but unfinished
 * input does not. ReplyShape decides whether a coded body may follow the 16-character header.
 * RecordingLink takes the place of the connection and keeps the exact bytes.
 */
#include "account/gate_protocol.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qg::account {
namespace {

const Codec kCodec(0x2B);

class RecordingLink : public GateLink {
 public:
  bool connected = true;
  std::vector<std::string> sent;

  bool Connected() const override { return connected; }
  void SendText(const std::string& bytes) override { sent.push_back(bytes); }
};

// The body must already be coded: it is a block of its own behind the header, with its own
// scramble index.
std::string Reply(std::uint16_t ident, std::int32_t recog, const std::string& body = {}) {
  return FrameReply(kCodec.EncodeHeader(MakeHeader(ident, recog, 0, 0, 0)) + body);
}

TEST(GateProtocol, SequenceDigitsRunOneToNineThenOne) {
  RecordingLink link;
  GateSession session(kCodec, ReplyShape::kHeaderOnly);
  std::string digits;
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(session.SendFramed(link, "<<<<"));
    // Seven characters: '#', the digit, the four of the text and '!'.
    ASSERT_EQ(link.sent.back().size(), 7u);
    EXPECT_EQ(link.sent.back().front(), '#');
    EXPECT_EQ(link.sent.back().substr(2), "<<<<!");
    digits += link.sent.back()[1];
  }
  EXPECT_EQ(digits, "1234567891");
  // Ten sends used the digits up to the second 1, so the next would be 2; a 1 proves the restart.
  session.Restart();
  session.SendFramed(link, "x");
  EXPECT_EQ(link.sent.back(), "#1x!");
}

TEST(GateProtocol, NothingIsSentWhileDisconnected) {
  RecordingLink link;
  GateSession session(kCodec, ReplyShape::kHeaderOnly);
  session.SendFramed(link, "a");
  link.connected = false;
  EXPECT_FALSE(session.SendFramed(link, "b"));
  EXPECT_EQ(link.sent.size(), 1u);
  // The refused send uses up no digit, so the gate sees no gap: "a" goes out with 1 and "c" with
  // 2.
  EXPECT_EQ(session.sequence_number(), 2);
  link.connected = true;
  session.SendFramed(link, "c");
  EXPECT_EQ(link.sent.back(), "#2c!");
}

TEST(GateProtocol, ExactlyOneAsteriskIsTheGateCheck) {
  RecordingLink link;
  GateSession session(kCodec, ReplyShape::kHeaderAndBody);
  EXPECT_EQ(session.Read(link, "*").kind, GateRead::Kind::kGateCheck);
  ASSERT_EQ(link.sent, std::vector<std::string>{"#+!"});
  EXPECT_EQ(session.sequence_number(), 1);  // the answer has no sequence digit

  link.sent.clear();
  EXPECT_EQ(session.Read(link, "**").kind, GateRead::Kind::kNothing);
  EXPECT_EQ(session.Read(link, "").kind, GateRead::Kind::kNothing);
  EXPECT_TRUE(link.sent.empty());
}

TEST(GateProtocol, AsteriskFollowedByAReplyIsTheReply) {
  RecordingLink link;
  GateSession session(kCodec, ReplyShape::kHeaderOnly);
  // A leading '*' is skipped when a complete frame follows, and no gate answer goes out.
  const GateRead read = session.Read(link, "*" + Reply(IdentNewAccountOk, 0));
  EXPECT_EQ(read.kind, GateRead::Kind::kReply);
  EXPECT_EQ(read.header.Ident, IdentNewAccountOk);
  EXPECT_TRUE(link.sent.empty());
}

TEST(GateProtocol, OnlyTheFirstOfTwoRepliesCounts) {
  RecordingLink link;
  GateSession session(kCodec, ReplyShape::kHeaderOnly);
  const GateRead read =
      session.Read(link, Reply(IdentNewAccountFail, -2) + Reply(IdentNewAccountOk, 0));
  EXPECT_EQ(read.kind, GateRead::Kind::kReply);
  EXPECT_EQ(read.header.Ident, IdentNewAccountFail);
  EXPECT_EQ(read.header.Recog, -2);
}

TEST(GateProtocol, UnfinishedReplyIsDropped) {
  RecordingLink link;
  GateSession session(kCodec, ReplyShape::kHeaderOnly);
  const std::string whole = Reply(IdentNewAccountOk, 0);
  // The first ten characters are '#' and nine of the header, without the closing '!'.
  EXPECT_EQ(session.Read(link, whole.substr(0, 10)).kind, GateRead::Kind::kNothing);
  // Nothing carries over: the rest alone is no reply either.
  EXPECT_EQ(session.Read(link, whole.substr(10)).kind, GateRead::Kind::kNothing);
}

TEST(GateProtocol, RegistrationAcceptsOnlyABareHeader) {
  RecordingLink link;
  GateSession session(kCodec, ReplyShape::kHeaderOnly);
  EXPECT_EQ(session.Read(link, Reply(IdentNewAccountOk, 0)).kind, GateRead::Kind::kReply);
  // Two further characters make 18 coded ones, and this shape demands exactly 16.
  EXPECT_EQ(session.Read(link, Reply(IdentNewAccountOk, 0, "<<")).kind, GateRead::Kind::kNothing);
  // Dropping one coded character leaves 15 between '#' and '!', too short for a header.
  const std::string shortened = "#" + kCodec.EncodeHeader(MakeHeader(5062, 0, 0, 0, 0)).substr(1) + "!";
  EXPECT_EQ(session.Read(link, shortened).kind, GateRead::Kind::kNothing);
}

TEST(GateProtocol, PasswordDialogsSplitHeaderAndBody) {
  RecordingLink link;
  GateSession session(kCodec, ReplyShape::kHeaderAndBody);
  const std::string body = kCodec.EncodeText("secret");
  GateRead read = session.Read(link, Reply(IdentLostPassOk, 0, body));
  ASSERT_EQ(read.kind, GateRead::Kind::kReply);
  EXPECT_EQ(read.header.Ident, IdentLostPassOk);
  EXPECT_EQ(read.coded_body, body);
  EXPECT_EQ(kCodec.DecodeText(read.coded_body), "secret");

  // An empty body is still a reply in this shape.
  read = session.Read(link, Reply(IdentLostPassOk, 0));
  ASSERT_EQ(read.kind, GateRead::Kind::kReply);
  EXPECT_EQ(read.coded_body, "");

  EXPECT_EQ(session.Read(link, "#<<<<<<<<<<<<<<<!").kind, GateRead::Kind::kNothing);  // 15
}

TEST(GateProtocol, UndecodableHeaderGivesIdentZero) {
  RecordingLink link;
  GateSession session(kCodec, ReplyShape::kHeaderOnly);
  // '5' (53) lies below the alphabet, but the length of 16 is right. The frame therefore counts as
  // a reply, and its header decodes to zeros; callers have to treat Ident 0 as an unknown answer.
  const GateRead read = session.Read(link, "#<<<<<<<<<<<<<<<5!");
  ASSERT_EQ(read.kind, GateRead::Kind::kReply);
  EXPECT_EQ(read.header.Ident, 0);
}

}  // namespace
}  // namespace qg::account
