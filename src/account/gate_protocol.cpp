#include "account/gate_protocol.hpp"

#include "core/text_cut.hpp"

namespace qg::account {

std::string FrameRequest(std::uint8_t sequence_number, const std::string& coded) {
  std::string framed = "#";
  framed += static_cast<char>('0' + sequence_number % 10);
  framed += coded;
  framed += '!';
  return framed;
}

std::string FrameReply(const std::string& coded) { return "#" + coded + "!"; }

bool GateSession::SendFramed(GateLink& link, const std::string& coded) {
  if (!link.Connected()) return false;
  link.SendText(FrameRequest(sequence_number_, coded));
  sequence_number_ = sequence_number_ >= 9 ? 1 : sequence_number_ + 1;
  return true;
}

GateRead GateSession::Read(GateLink& link, const std::string& received) const {
  GateRead result;
  if (received == kGateCheck) {
    link.SendText(kGateCheckAnswer);
    result.kind = GateRead::Kind::kGateCheck;
    return result;
  }
  const std::string inner = ExtractFramed(received, '#', '!').token;
  const bool accepted = shape_ == ReplyShape::kHeaderOnly ? inner.size() == kHeaderChars
                                                          : inner.size() >= kHeaderChars;
  if (!accepted) return result;
  result.kind = GateRead::Kind::kReply;
  result.header = codec_.DecodeHeader(inner.substr(0, kHeaderChars));
  result.coded_body = inner.substr(kHeaderChars);
  return result;
}

}  // namespace qg::account
