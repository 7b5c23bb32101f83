// MD5 as in RFC 1321: initialise, update, finalise over a small context.
#include "archive/md5.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <stdexcept>

#include "platform/fs.hpp"

namespace qg {
namespace {

struct Md5Context {
  std::uint32_t state[4];
  std::uint32_t count[2];  // bits processed, low word first
  std::uint8_t buffer[64];
};

constexpr std::uint32_t RotateLeft(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
// The round functions, written so that the newest value (x, the result of
// the step before) comes in last: the parts with y and z are ready earlier.
// F is (x & y) | (~x & z) in a shorter form.
inline std::uint32_t F(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return z ^ (x & (y ^ z)); }
inline std::uint32_t H(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return x ^ (y ^ z); }
inline std::uint32_t I(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return y ^ (x | ~z); }

using RoundFunction = std::uint32_t (*)(std::uint32_t, std::uint32_t, std::uint32_t);

// One step: a = b + ((a + f(b, c, d) + word + constant) <<< shift). The word
// and constant are added first: they do not wait for the step before.
template <RoundFunction f>
inline void Step(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t word,
                 std::uint32_t constant, int shift) {
  a = b + RotateLeft((a + word + constant) + f(b, c, d), shift);
}

// The second round's G(b, c, d) = (b & d) | (c & ~d) as two additions (the
// halves never share a bit), so the (c & ~d) half is added before b is known.
inline void StepG(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t word,
                  std::uint32_t constant, int shift) {
  a = b + RotateLeft((a + word + constant + (c & ~d)) + (b & d), shift);
}

inline std::uint32_t LoadLittleEndian(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Digests `count` consecutive 64-byte blocks. The 64 steps are written out
// and the state stays in registers from block to block: digesting large
// patch files is the one place where MD5 speed shows.
void Transform(std::uint32_t state[4], const std::uint8_t* blocks, std::size_t count) {
  std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (; count > 0; --count, blocks += 64) {
    const std::uint32_t a0 = a, b0 = b, c0 = c, d0 = d;
    // The message words are read where they are, not copied first.
    auto x = [blocks](int i) { return LoadLittleEndian(blocks + 4 * i); };

    Step<F>(a, b, c, d, x(0), 0xd76aa478, 7);
    Step<F>(d, a, b, c, x(1), 0xe8c7b756, 12);
    Step<F>(c, d, a, b, x(2), 0x242070db, 17);
    Step<F>(b, c, d, a, x(3), 0xc1bdceee, 22);
    Step<F>(a, b, c, d, x(4), 0xf57c0faf, 7);
    Step<F>(d, a, b, c, x(5), 0x4787c62a, 12);
    Step<F>(c, d, a, b, x(6), 0xa8304613, 17);
    Step<F>(b, c, d, a, x(7), 0xfd469501, 22);
    Step<F>(a, b, c, d, x(8), 0x698098d8, 7);
    Step<F>(d, a, b, c, x(9), 0x8b44f7af, 12);
    Step<F>(c, d, a, b, x(10), 0xffff5bb1, 17);
    Step<F>(b, c, d, a, x(11), 0x895cd7be, 22);
    Step<F>(a, b, c, d, x(12), 0x6b901122, 7);
    Step<F>(d, a, b, c, x(13), 0xfd987193, 12);
    Step<F>(c, d, a, b, x(14), 0xa679438e, 17);
    Step<F>(b, c, d, a, x(15), 0x49b40821, 22);

    StepG(a, b, c, d, x(1), 0xf61e2562, 5);
    StepG(d, a, b, c, x(6), 0xc040b340, 9);
    StepG(c, d, a, b, x(11), 0x265e5a51, 14);
    StepG(b, c, d, a, x(0), 0xe9b6c7aa, 20);
    StepG(a, b, c, d, x(5), 0xd62f105d, 5);
    StepG(d, a, b, c, x(10), 0x02441453, 9);
    StepG(c, d, a, b, x(15), 0xd8a1e681, 14);
    StepG(b, c, d, a, x(4), 0xe7d3fbc8, 20);
    StepG(a, b, c, d, x(9), 0x21e1cde6, 5);
    StepG(d, a, b, c, x(14), 0xc33707d6, 9);
    StepG(c, d, a, b, x(3), 0xf4d50d87, 14);
    StepG(b, c, d, a, x(8), 0x455a14ed, 20);
    StepG(a, b, c, d, x(13), 0xa9e3e905, 5);
    StepG(d, a, b, c, x(2), 0xfcefa3f8, 9);
    StepG(c, d, a, b, x(7), 0x676f02d9, 14);
    StepG(b, c, d, a, x(12), 0x8d2a4c8a, 20);

    Step<H>(a, b, c, d, x(5), 0xfffa3942, 4);
    Step<H>(d, a, b, c, x(8), 0x8771f681, 11);
    Step<H>(c, d, a, b, x(11), 0x6d9d6122, 16);
    Step<H>(b, c, d, a, x(14), 0xfde5380c, 23);
    Step<H>(a, b, c, d, x(1), 0xa4beea44, 4);
    Step<H>(d, a, b, c, x(4), 0x4bdecfa9, 11);
    Step<H>(c, d, a, b, x(7), 0xf6bb4b60, 16);
    Step<H>(b, c, d, a, x(10), 0xbebfbc70, 23);
    Step<H>(a, b, c, d, x(13), 0x289b7ec6, 4);
    Step<H>(d, a, b, c, x(0), 0xeaa127fa, 11);
    Step<H>(c, d, a, b, x(3), 0xd4ef3085, 16);
    Step<H>(b, c, d, a, x(6), 0x04881d05, 23);
    Step<H>(a, b, c, d, x(9), 0xd9d4d039, 4);
    Step<H>(d, a, b, c, x(12), 0xe6db99e5, 11);
    Step<H>(c, d, a, b, x(15), 0x1fa27cf8, 16);
    Step<H>(b, c, d, a, x(2), 0xc4ac5665, 23);

    Step<I>(a, b, c, d, x(0), 0xf4292244, 6);
    Step<I>(d, a, b, c, x(7), 0x432aff97, 10);
    Step<I>(c, d, a, b, x(14), 0xab9423a7, 15);
    Step<I>(b, c, d, a, x(5), 0xfc93a039, 21);
    Step<I>(a, b, c, d, x(12), 0x655b59c3, 6);
    Step<I>(d, a, b, c, x(3), 0x8f0ccc92, 10);
    Step<I>(c, d, a, b, x(10), 0xffeff47d, 15);
    Step<I>(b, c, d, a, x(1), 0x85845dd1, 21);
    Step<I>(a, b, c, d, x(8), 0x6fa87e4f, 6);
    Step<I>(d, a, b, c, x(15), 0xfe2ce6e0, 10);
    Step<I>(c, d, a, b, x(6), 0xa3014314, 15);
    Step<I>(b, c, d, a, x(13), 0x4e0811a1, 21);
    Step<I>(a, b, c, d, x(4), 0xf7537e82, 6);
    Step<I>(d, a, b, c, x(11), 0xbd3af235, 10);
    Step<I>(c, d, a, b, x(2), 0x2ad7d2bb, 15);
    Step<I>(b, c, d, a, x(9), 0xeb86d391, 21);

    a += a0;
    b += b0;
    c += c0;
    d += d0;
  }
  state[0] = a;
  state[1] = b;
  state[2] = c;
  state[3] = d;
}

void Init(Md5Context& ctx) {
  ctx.count[0] = ctx.count[1] = 0;
  ctx.state[0] = 0x67452301;
  ctx.state[1] = 0xefcdab89;
  ctx.state[2] = 0x98badcfe;
  ctx.state[3] = 0x10325476;
}

void Update(Md5Context& ctx, const std::uint8_t* input, std::size_t len) {
  std::size_t index = (ctx.count[0] >> 3) & 0x3F;
  std::uint64_t bits =
      (static_cast<std::uint64_t>(ctx.count[1]) << 32 | ctx.count[0]) + (static_cast<std::uint64_t>(len) << 3);
  ctx.count[0] = static_cast<std::uint32_t>(bits);
  ctx.count[1] = static_cast<std::uint32_t>(bits >> 32);

  std::size_t room = 64 - index;
  std::size_t i = 0;
  if (len >= room) {
    std::memcpy(&ctx.buffer[index], input, room);
    Transform(ctx.state, ctx.buffer, 1);
    std::size_t whole_blocks = (len - room) / 64;
    Transform(ctx.state, &input[room], whole_blocks);
    i = room + whole_blocks * 64;
    index = 0;
  }
  if (len > i) std::memcpy(&ctx.buffer[index], &input[i], len - i);
}

Md5Digest Final(Md5Context& ctx) {
  std::uint8_t bits[8];
  for (int i = 0; i < 4; ++i) {
    bits[i] = static_cast<std::uint8_t>(ctx.count[0] >> (8 * i));
    bits[i + 4] = static_cast<std::uint8_t>(ctx.count[1] >> (8 * i));
  }
  static const std::uint8_t kPadding[64] = {0x80};
  std::size_t index = (ctx.count[0] >> 3) & 0x3F;
  Update(ctx, kPadding, index < 56 ? 56 - index : 120 - index);
  Update(ctx, bits, 8);
  Md5Digest digest;
  for (int i = 0; i < 16; ++i) digest[i] = static_cast<std::uint8_t>(ctx.state[i / 4] >> (8 * (i % 4)));
  std::memset(&ctx, 0, sizeof ctx);
  return digest;
}

constexpr std::size_t kReadChunk = 16384;

// processed / size as a percentage, rounded to nearest with halves to even.
int Percent(std::uint64_t processed, std::uint64_t size) {
  std::uint64_t scaled = processed * 100;
  std::uint64_t quotient = scaled / size;
  std::uint64_t twice_rest = (scaled % size) * 2;
  if (twice_rest > size || (twice_rest == size && (quotient & 1))) ++quotient;
  return static_cast<int>(quotient);
}

// Fills the whole buffer unless the file ends or fails first; what is not
// delivered is set to zeros, so a short read digests as zeros.
void ReadChunk(fs::File& file, std::uint8_t* buffer, std::size_t len) {
  std::size_t got = 0;
  while (got < len) {
    long long n = file.Read(buffer + got, len - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  std::memset(buffer + got, 0, len - got);
}

}  // namespace

Md5Digest MD5Bytes(const void* data, std::size_t len) {
  Md5Context ctx;
  Init(ctx);
  Update(ctx, static_cast<const std::uint8_t*>(data), len);
  return Final(ctx);
}

Md5Digest MD5File(const Path& path, const Md5Progress& progress) {
  Md5Digest digest{};
  if (!fs::IsFile(path)) return digest;

  std::string error;
  fs::File file = fs::File::Open(path, fs::File::Mode::Read, &error);
  if (!file.IsOpen()) throw std::runtime_error(error);
  const std::int64_t size = file.Size();

  auto report = [&progress](int percent) {
    if (progress) progress(percent);
  };
  try {
    if (size < 0) throw std::runtime_error("cannot read the size of " + PathToText(path));
    Md5Context ctx;
    Init(ctx);
    report(0);
    std::uint8_t buffer[kReadChunk];
    const std::uint64_t total = static_cast<std::uint64_t>(size);
    std::uint64_t processed = 0;
    while (processed < total) {
      std::size_t chunk = total - processed < kReadChunk ? static_cast<std::size_t>(total - processed) : kReadChunk;
      ReadChunk(file, buffer, chunk);
      Update(ctx, buffer, chunk);
      processed += chunk;
      report(Percent(processed, total));
    }
    digest = Final(ctx);
  } catch (...) {
    file.Close();
    report(0);
    throw;
  }
  file.Close();
  report(0);
  return digest;
}

std::string MD5Print(const Md5Digest& digest) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(32);
  for (std::uint8_t byte : digest) {
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 15]);
  }
  return text;
}

bool IsDigestText(std::string_view text) {
  return text.size() == 32 &&
         std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

std::string MD5FileText(const Path& path) { return MD5Print(MD5File(path)); }

}  // namespace qg
