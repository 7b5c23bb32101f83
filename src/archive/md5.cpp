// MD5 as in RFC 1321: initialise, update, finalise over a small context.
#include "archive/md5.hpp"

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
constexpr std::uint32_t F(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return (x & y) | (~x & z); }
constexpr std::uint32_t G(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return (x & z) | (y & ~z); }
constexpr std::uint32_t H(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return x ^ y ^ z; }
constexpr std::uint32_t I(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return y ^ (x | ~z); }

// Per step: the message word, the shift and the sine-derived constant.
struct Step {
  std::uint8_t word;
  std::uint8_t shift;
  std::uint32_t constant;
};

constexpr Step kSteps[64] = {
    {0, 7, 0xd76aa478},   {1, 12, 0xe8c7b756},  {2, 17, 0x242070db},  {3, 22, 0xc1bdceee},
    {4, 7, 0xf57c0faf},   {5, 12, 0x4787c62a},  {6, 17, 0xa8304613},  {7, 22, 0xfd469501},
    {8, 7, 0x698098d8},   {9, 12, 0x8b44f7af},  {10, 17, 0xffff5bb1}, {11, 22, 0x895cd7be},
    {12, 7, 0x6b901122},  {13, 12, 0xfd987193}, {14, 17, 0xa679438e}, {15, 22, 0x49b40821},
    {1, 5, 0xf61e2562},   {6, 9, 0xc040b340},   {11, 14, 0x265e5a51}, {0, 20, 0xe9b6c7aa},
    {5, 5, 0xd62f105d},   {10, 9, 0x02441453},  {15, 14, 0xd8a1e681}, {4, 20, 0xe7d3fbc8},
    {9, 5, 0x21e1cde6},   {14, 9, 0xc33707d6},  {3, 14, 0xf4d50d87},  {8, 20, 0x455a14ed},
    {13, 5, 0xa9e3e905},  {2, 9, 0xfcefa3f8},   {7, 14, 0x676f02d9},  {12, 20, 0x8d2a4c8a},
    {5, 4, 0xfffa3942},   {8, 11, 0x8771f681},  {11, 16, 0x6d9d6122}, {14, 23, 0xfde5380c},
    {1, 4, 0xa4beea44},   {4, 11, 0x4bdecfa9},  {7, 16, 0xf6bb4b60},  {10, 23, 0xbebfbc70},
    {13, 4, 0x289b7ec6},  {0, 11, 0xeaa127fa},  {3, 16, 0xd4ef3085},  {6, 23, 0x04881d05},
    {9, 4, 0xd9d4d039},   {12, 11, 0xe6db99e5}, {15, 16, 0x1fa27cf8}, {2, 23, 0xc4ac5665},
    {0, 6, 0xf4292244},   {7, 10, 0x432aff97},  {14, 15, 0xab9423a7}, {5, 21, 0xfc93a039},
    {12, 6, 0x655b59c3},  {3, 10, 0x8f0ccc92},  {10, 15, 0xffeff47d}, {1, 21, 0x85845dd1},
    {8, 6, 0x6fa87e4f},   {15, 10, 0xfe2ce6e0}, {6, 15, 0xa3014314},  {13, 21, 0x4e0811a1},
    {4, 6, 0xf7537e82},   {11, 10, 0xbd3af235}, {2, 15, 0x2ad7d2bb},  {9, 21, 0xeb86d391},
};

void Transform(std::uint32_t state[4], const std::uint8_t block[64]) {
  std::uint32_t x[16];
  for (int i = 0; i < 16; ++i) {
    x[i] = static_cast<std::uint32_t>(block[4 * i]) | (static_cast<std::uint32_t>(block[4 * i + 1]) << 8) |
           (static_cast<std::uint32_t>(block[4 * i + 2]) << 16) |
           (static_cast<std::uint32_t>(block[4 * i + 3]) << 24);
  }
  std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (int i = 0; i < 64; ++i) {
    std::uint32_t mixed;
    switch (i / 16) {
      case 0: mixed = F(b, c, d); break;
      case 1: mixed = G(b, c, d); break;
      case 2: mixed = H(b, c, d); break;
      default: mixed = I(b, c, d); break;
    }
    std::uint32_t next = b + RotateLeft(a + mixed + x[kSteps[i].word] + kSteps[i].constant, kSteps[i].shift);
    a = d;
    d = c;
    c = b;
    b = next;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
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
  std::uint64_t bits = (static_cast<std::uint64_t>(ctx.count[1]) << 32 | ctx.count[0]) +
                       (static_cast<std::uint64_t>(len) << 3);
  ctx.count[0] = static_cast<std::uint32_t>(bits);
  ctx.count[1] = static_cast<std::uint32_t>(bits >> 32);

  std::size_t room = 64 - index;
  std::size_t i = 0;
  if (len >= room) {
    std::memcpy(&ctx.buffer[index], input, room);
    Transform(ctx.state, ctx.buffer);
    for (i = room; i + 63 < len; i += 64) Transform(ctx.state, &input[i]);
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
// delivered stays zero.
void ReadChunk(fs::File& file, std::uint8_t* buffer, std::size_t len) {
  std::size_t got = 0;
  while (got < len) {
    long long n = file.Read(buffer + got, len - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
}

}  // namespace

Md5Digest MD5Bytes(const void* data, std::size_t len) {
  Md5Context ctx;
  Init(ctx);
  Update(ctx, static_cast<const std::uint8_t*>(data), len);
  return Final(ctx);
}

Md5Digest MD5File(const std::string& path, const Md5Progress& progress) {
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
    if (size < 0) throw std::runtime_error("cannot read the size of " + path);
    Md5Context ctx;
    Init(ctx);
    report(0);
    std::uint8_t buffer[kReadChunk];
    const std::uint64_t total = static_cast<std::uint64_t>(size);
    std::uint64_t processed = 0;
    while (processed < total) {
      std::size_t chunk = total - processed < kReadChunk ? static_cast<std::size_t>(total - processed) : kReadChunk;
      std::memset(buffer, 0, chunk);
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

std::string MD5FileText(const std::string& path) { return MD5Print(MD5File(path)); }

}  // namespace qg
