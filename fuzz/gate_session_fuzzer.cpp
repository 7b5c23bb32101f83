// One read event of an account dialog's gate connection, in both reply
// shapes, and the readers of the three dialogs' replies. The first byte is
// the scramble offset.
#include <cstdlib>

#include "account/account_checks.hpp"
#include "account/gate_protocol.hpp"
#include "support/fuzz_input.hpp"

namespace {

class SilentLink : public qg::account::GateLink {
 public:
  bool Connected() const override { return true; }
  void SendText(const std::string& bytes) override { sent += bytes; }
  std::string sent;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  using namespace qg::account;
  const Codec codec(data[0]);
  const std::string received(qg::fuzz::AsText(data + 1, size - 1));
  for (ReplyShape shape : {ReplyShape::kHeaderOnly, ReplyShape::kHeaderAndBody}) {
    GateSession session(codec, shape);
    SilentLink link;
    const GateRead read = session.Read(link, received);
    if (read.kind != GateRead::Kind::kGateCheck && !link.sent.empty()) std::abort();
    if (read.kind != GateRead::Kind::kReply) continue;
    RegistrationReply(read.header, "account");
    ChangePassReply(read.header);
    const ReplyAction lost = LostPassReply(codec, read.header, read.coded_body);
    if (lost.kind == ReplyAction::Kind::kIgnore && !lost.password.empty()) std::abort();
  }
  return 0;
}
