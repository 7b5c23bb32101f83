// qgtool encode / decode: the value encoding of the configuration string and
// of the server list, for operators. Texts on the console are UTF-8.
#include <cstdio>
#include <exception>
#include <optional>

#include "app/config_codec.hpp"
#include "command.hpp"
#include "platform/encoding.hpp"

namespace qgtool {
namespace {

int RunEncode(const Args& args) {
  if (args.size() != 1) return Fail("usage: qgtool encode TEXT");
  try {
    std::printf("%s\n", qg::EncodeConfigValue(qg::enc::Utf8ToGbk(args[0])).c_str());
    return 0;
  } catch (const std::exception& error) {
    return Fail(std::string("cannot encode the text: ") + error.what());
  }
}

int RunDecode(const Args& args) {
  if (args.size() != 1) return Fail("usage: qgtool decode TEXT");
  std::optional<std::string> text = qg::DecodeConfigValue(args[0]);
  if (!text) {
    return Fail("'" + args[0] + "' is not a valid encoded value (empty, damaged, or decoding to " +
                std::to_string(qg::kMaxDecodedBytes) + " bytes or more)");
  }
  std::printf("%s\n", qg::enc::GbkToUtf8(*text).c_str());
  return 0;
}

}  // namespace
}  // namespace qgtool

QG_COMMAND("encode", "TEXT  (prints the encoded form of a UTF-8 text)", qgtool::RunEncode);
QG_COMMAND("decode", "TEXT  (prints the text an encoded value stands for)", qgtool::RunDecode);
