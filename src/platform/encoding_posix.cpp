// Code page 936 conversions with iconv. glibc's "CP936" is Microsoft's table
// (it has the euro sign at 0x80); "GBK" is the fallback on other systems.
#include <iconv.h>

#include <cerrno>
#include <string>

#include "platform/encoding.hpp"

namespace qg::enc {
namespace {

bool IsAscii(const std::string& text) {
  for (unsigned char c : text) {
    if (c >= 0x80) return false;
  }
  return true;
}

// One converter per direction and thread: iconv_t keeps shift state, and
// opening one costs more than most conversions.
class Converter {
 public:
  // One side of every conversion is code page 936: tried as "CP936", then as "GBK".
  Converter(const char* to, const char* from) : handle_(Open(to, from, "CP936")) {
    if (handle_ == kInvalid) handle_ = Open(to, from, "GBK");
  }
  ~Converter() {
    if (handle_ != kInvalid) iconv_close(handle_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Converts `len` bytes. An input unit that cannot be converted is skipped
  // (`skip` bytes) and `replacement` is written in its place.
  std::string Run(const char* data, std::size_t len, std::size_t skip, const std::string& replacement) {
    std::string out;
    if (handle_ == kInvalid || len == 0) return out;
    iconv(handle_, nullptr, nullptr, nullptr, nullptr);
    out.resize(len * 2 + 16);
    char* in = const_cast<char*>(data);
    std::size_t in_left = len;
    std::size_t used = 0;
    while (in_left > 0) {
      char* dst = &out[used];
      std::size_t dst_left = out.size() - used;
      std::size_t rc = iconv(handle_, &in, &in_left, &dst, &dst_left);
      used = out.size() - dst_left;
      if (rc != static_cast<std::size_t>(-1)) break;
      if (errno == E2BIG) {
        out.resize(out.size() * 2);
      } else {
        // EILSEQ or EINVAL (a cut sequence at the end): replace and go on.
        std::size_t step = in_left < skip ? in_left : skip;
        in += step;
        in_left -= step;
        if (out.size() - used < replacement.size()) out.resize(out.size() * 2 + replacement.size());
        out.replace(used, replacement.size(), replacement);
        used += replacement.size();
        iconv(handle_, nullptr, nullptr, nullptr, nullptr);
      }
    }
    out.resize(used);
    return out;
  }

 private:
  static iconv_t Open(const char* to, const char* from, const char* gbk_name) {
    const std::string target = std::string(to) == "GBK" ? gbk_name : to;
    const std::string source = std::string(from) == "GBK" ? gbk_name : from;
    return iconv_open(target.c_str(), source.c_str());
  }

  static inline const iconv_t kInvalid = reinterpret_cast<iconv_t>(-1);
  iconv_t handle_;
};

const std::string kUtf16Replacement("\xFD\xFF", 2);  // U+FFFD, little-endian

// UTF-16 as the little-endian bytes iconv takes, and back.
std::string Utf16Bytes(const std::u16string& utf16) {
  std::string bytes;
  bytes.reserve(utf16.size() * 2);
  for (char16_t unit : utf16) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  return bytes;
}

std::u16string FromUtf16Bytes(const std::string& bytes) {
  std::u16string out(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                   (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  }
  return out;
}

}  // namespace

std::string GbkToUtf8(const std::string& gbk) {
  if (IsAscii(gbk)) return gbk;
  thread_local Converter converter("UTF-8", "GBK");
  return converter.Run(gbk.data(), gbk.size(), 1, "\xEF\xBF\xBD");
}

std::string Utf8ToGbk(const std::string& utf8) {
  if (IsAscii(utf8)) return utf8;
  thread_local Converter converter("GBK", "UTF-8");
  return converter.Run(utf8.data(), utf8.size(), 1, "?");
}

std::u16string GbkToUtf16(const std::string& gbk) {
  thread_local Converter converter("UTF-16LE", "GBK");
  return FromUtf16Bytes(converter.Run(gbk.data(), gbk.size(), 1, kUtf16Replacement));
}

std::string Utf16ToGbk(const std::u16string& utf16) {
  const std::string bytes = Utf16Bytes(utf16);
  thread_local Converter converter("GBK", "UTF-16LE");
  return converter.Run(bytes.data(), bytes.size(), 2, "?");
}

std::u16string Utf8ToUtf16(const std::string& utf8) {
  thread_local Converter converter("UTF-16LE", "UTF-8");
  return FromUtf16Bytes(converter.Run(utf8.data(), utf8.size(), 1, kUtf16Replacement));
}

std::string Utf16ToUtf8(const std::u16string& utf16) {
  const std::string bytes = Utf16Bytes(utf16);
  thread_local Converter converter("UTF-8", "UTF-16LE");
  return converter.Run(bytes.data(), bytes.size(), 2, "\xEF\xBF\xBD");
}

}  // namespace qg::enc
