#pragma once
// The launcher's side of the login gate's framed text protocol.
//
// On connecting, a client sends "*"; the gate answers "*" and the client
// confirms with "#+!". Requests travel as "#" + sequence digit + coded text
// + "!", replies as "#" + coded text + "!" (no digit). The account dialogs
// own one GateSession each; the socket itself stays with the dialog and is
// reached through the GateLink interface, so this logic runs anywhere.
#include <cstdint>
#include <string>

#include "account/edcode.hpp"

namespace qg::account {

// Message kinds (TMessageHeader::Ident).
inline constexpr std::uint16_t IdentNewAccount = 87;
inline constexpr std::uint16_t IdentNewAccountOk = 5062;
inline constexpr std::uint16_t IdentNewAccountFail = 5063;
inline constexpr std::uint16_t IdentChangePass = 88;
inline constexpr std::uint16_t IdentChangePassOk = 5064;
inline constexpr std::uint16_t IdentChangePassFail = 5065;
inline constexpr std::uint16_t IdentLostPass = 116;
inline constexpr std::uint16_t IdentLostPassOk = 5066;
inline constexpr std::uint16_t IdentLostPassFail = 5067;

inline constexpr char kGateCheck[] = "*";          // client hello, and the gate's answer
inline constexpr char kGateCheckAnswer[] = "#+!";  // client's confirmation

// Texts of a dialog's status label, in the order a connection goes through.
inline constexpr char kStatusConnecting[] = "正在连接服务器...";
inline constexpr char kStatusGood[] = "服务器状态良好...";
inline constexpr char kStatusFailed[] = "连接服务器失败...";
inline constexpr char kStatusClosed[] = "连接已关闭...";

// What a session needs from the connection it talks over.
class GateLink {
 public:
  virtual ~GateLink() = default;
  virtual bool Connected() const = 0;
  // Queues the whole text for sending.
  virtual void SendText(const std::string& bytes) = 0;
};

// How much of a framed reply a dialog accepts.
enum class ReplyShape {
  kHeaderOnly,     // inner text of exactly 16 characters (registration)
  kHeaderAndBody,  // at least 16 characters; the rest is the coded body
};

// What one read event amounted to.
struct GateRead {
  enum class Kind {
    kNothing,    // no complete reply of the accepted shape
    kGateCheck,  // the gate's "*": already answered with "#+!"
    kReply,      // a reply: header decoded, body still coded
  };
  Kind kind = Kind::kNothing;
  TMessageHeader header;
  std::string coded_body;
};

class GateSession {
 public:
  GateSession(const Codec& codec, ReplyShape shape) : codec_(codec), shape_(shape) {}

  // A new connection starts again at sequence number 1.
  void Restart() { sequence_number_ = 1; }
  std::uint8_t sequence_number() const { return sequence_number_; }

  // Frames `coded` with the next sequence digit and sends it. Sends nothing
  // and keeps the sequence number when the link is not connected; returns
  // whether it sent.
  bool SendFramed(GateLink& link, const std::string& coded);

  // Handles all text of one read event. A read of exactly "*" is answered
  // with "#+!" here; otherwise only the first framed reply counts and
  // anything after it is dropped (nothing carries over to the next read).
  GateRead Read(GateLink& link, const std::string& received) const;

  const Codec& codec() const { return codec_; }

 private:
  Codec codec_;
  ReplyShape shape_;
  std::uint8_t sequence_number_ = 1;
};

// A request as the launcher frames it: "#" + digit (1..9) + coded + "!".
std::string FrameRequest(std::uint8_t sequence_number, const std::string& coded);
// A reply as the gate frames it: "#" + coded + "!".
std::string FrameReply(const std::string& coded);

}  // namespace qg::account
