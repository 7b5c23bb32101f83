#include "update/album_download.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>

#include "core/text_cut.hpp"
#include "platform/clock.hpp"
#include "platform/fs.hpp"
#include "platform/log.hpp"
#include "platform/scope_exit.hpp"
#include "update/http_download.hpp"

namespace qg {
namespace {

constexpr std::size_t kReceiveSize = 8192;
// A header that has not ended after this many bytes is unreadable.
constexpr std::size_t kMaxHeaderSize = 65536;
// Album progress is sent at most this often, besides each image's first.
constexpr std::uint32_t kProgressIntervalMs = 500;

const char kDataError[] = "下载文件数据出错. code 100";
const char kConnectError[] = "连接更新服务器失败！";
const char kDisconnected[] = "与更新服务器断开连接. code 101";
const char kPictureNameMarker[] = "picture_name\":";
const char kImageAddressMarker[] = "img_src_auto\":";
const char kNextPage[] = "下一页";

std::string DownloadingText(const std::string& name) { return "正在下载 " + name; }

bool HasControlCharacter(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x20 || c == 0x7F; });
}

// The quoted string at `pos`, cut by the rules of ExtractFramed with a double
// quote on both sides; `pos` moves to what follows it. Positions instead of
// copies keep a long page with many entries from being copied per entry.
std::string TakeQuoted(const std::string& text, std::size_t& pos) {
  if (text.size() - pos <= 2) {
    pos = text.size();
    return {};
  }
  std::size_t body = pos + 1;
  if (text[pos] != '"') {
    std::size_t quote = text.find('"', pos);
    if (quote == std::string::npos) {
      pos = text.size();
      return {};
    }
    body = quote + 1;
  }
  std::size_t end = text.find('"', body);
  if (end == std::string::npos) {
    pos = body - 1;  // the unfinished string with its opening quote
    return {};
  }
  pos = end + 1;
  return text.substr(body, end - body);
}

// Album pages escape the slashes of addresses as "\/".
std::string UnescapeSlashes(const std::string& text) {
  std::string plain;
  plain.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '/') ++i;
    plain += text[i];
  }
  return plain;
}

std::int32_t ReadInt32(const std::vector<char>& bytes, std::size_t offset) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[offset + i])) << (8 * i);
  }
  return static_cast<std::int32_t>(value);
}

// The target of an image request. An address on the image host itself is
// asked for by its path: a server need not take a full address from a client
// that is not a proxy (Python's http.server answers it with 404). An address
// on another host keeps its full form, for the image host to serve it as
// that host's.
std::string ImageRequestTarget(const std::string& address, const std::string& host, std::uint16_t port) {
  const std::optional<DirectAddress> parts = SplitDirectAddress(address);
  if (parts && EqualNoCase(parts->host, host) && parts->port == port) return parts->path;
  return address;
}

std::string BuildImageRequest(const std::string& address, const std::string& host, std::uint16_t port) {
  std::string request = "GET " + ImageRequestTarget(address, host, port) + " HTTP/1.1\r\n";
  request += "Accept: */*\r\n";
  request += "Accept-Language: zh-cn\r\n";
  request += kAcceptEncodingLine;
  request += "Host: " + host + "\r\n";
  request += "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n";
  request += "Connection: close\r\n";
  request += "\r\n";
  return request;
}

}  // namespace

std::string AlbumPageUrl(const std::string& album, int page) {
  return page == 0 ? album : album + "/index/" + std::to_string(page);
}

bool ReadAlbumPage(const std::string& page, AlbumListing& listing) {
  const std::size_t marker_size = std::strlen(kPictureNameMarker);
  std::size_t pos = 0;
  while (listing.names.size() <= static_cast<std::size_t>(kMaxAlbumPicture)) {
    std::size_t at = page.find(kPictureNameMarker, pos);
    if (at == std::string::npos) break;
    pos = at + marker_size;
    std::string name = TakeQuoted(page, pos);
    if (name.empty()) break;
    at = page.find(kImageAddressMarker, pos);
    if (at == std::string::npos) break;
    pos = at + std::strlen(kImageAddressMarker);
    std::string address = TakeQuoted(page, pos);
    if (address.empty()) break;
    listing.names.push_back(name);
    listing.addresses.push_back(UnescapeSlashes(address));
  }
  return page.find(kNextPage, pos) != std::string::npos;
}

int PictureNumber(const std::string& name) {
  const std::string after_underscore = SplitField(name, "_").rest;
  const long long number = ToNumber(SplitField(after_underscore, ".").token);
  return number >= 1 && number <= kMaxAlbumPicture ? static_cast<int>(number) : 0;
}

bool OrderAlbumImages(const std::vector<std::string>& names, const std::vector<std::string>& addresses,
                      std::vector<std::string>& ordered) {
  ordered.clear();
  for (std::size_t i = 0; i < names.size() && i < addresses.size(); ++i) {
    const int number = PictureNumber(names[i]);
    if (number == 0) continue;
    const std::size_t place = static_cast<std::size_t>(number);
    if (ordered.size() < place) ordered.resize(place, " ");
    ordered[place - 1] = addresses[i];
  }
  return ordered.size() == names.size();
}

// One image's transfer: the shared state of a download and the counters of
// the image in flight.
class AlbumDownloader::ImageFetch {
 public:
  enum class End { kFailed, kWhole, kComplete };

  ImageFetch(AlbumDownloader& owner, const std::string& name, std::vector<char>& image)
      : owner_(owner), name_(name), image_(image) {}

  // Fetches the image at `address` into the image buffer. `have` is the
  // number of file bytes already in the temp file.
  End Fetch(const std::string& address, std::int64_t have) {
    have_ = have;
    head_read_ = false;
    piece_len_ = 0;
    received_ = 0;
    content_length_ = 0;
    TcpClient& socket = owner_.socket_;
    const Settings& settings = owner_.settings_;
    // The address comes from the album page; a line break in it would
    // smuggle header lines into the request.
    if (HasControlCharacter(address)) return Fail(kDataError);
    socket.Close();
    if (!socket.Connect(settings.album_host, settings.album_port, settings.connect_timeout_ms) ||
        !socket.Send(BuildImageRequest(address, settings.album_host, settings.album_port))) {
      LogError("album", "image " + address + ": " + socket.LastError());
      return Fail(kConnectError);
    }

    std::string header;
    bool in_body = false;
    char block[kReceiveSize];
    LowSpeedGuard low_speed(settings.low_speed, TickCount());
    for (;;) {
      const long long n = ReceiveUnlessCancelled(
          [&](int ms) { return socket.Receive(block, sizeof(block), ms); }, settings.receive_timeout_ms,
          owner_.use_.cancel);
      // Too slow counts as the server closing, once the block in hand is kept.
      const bool too_slow = !low_speed.Received(n > 0 ? static_cast<std::size_t>(n) : 0, TickCount());
      if (n <= 0) return ServerClosed(address, n < 0 ? socket.LastError() : "closed");
      const std::size_t count = static_cast<std::size_t>(n);
      if (in_body) {
        if (received_ + count <= image_.size()) Store(block, count);
      } else {
        // The blank line that ends the header may arrive split over blocks.
        const std::size_t search_from = header.size() >= 3 ? header.size() - 3 : 0;
        header.append(block, count);
        const std::size_t end = header.find("\r\n\r\n", search_from);
        if (end == std::string::npos && header.size() <= kMaxHeaderSize) {
          if (too_slow) return ServerClosed(address, "below the low-speed limit");
          continue;
        }
        std::string body;
        if (end != std::string::npos) {
          body = header.substr(end + 4);
          header.resize(end + 4);
        }
        ResponseHeader parsed;
        const bool readable = ParseResponseHeader(header, parsed) && end != std::string::npos;
        if (!readable || parsed.status != 200) {
          LogError("album", "image " + address + ": HTTP status " + std::to_string(parsed.status));
          return Fail("读取数据出错. code " + std::to_string(parsed.status) + " size " +
                      std::to_string(parsed.size));
        }
        in_body = true;
        content_length_ = parsed.size;
        Store(body.data(), std::min(body.size(), image_.size()));
      }
      if (!head_read_ && received_ >= kAlbumHeadSize && !ReadHead()) return Fail(kDataError);
      if (head_read_) {
        const std::uint32_t now = owner_.reporter_.sink().Now();
        if (now > next_tick_) {
          next_tick_ = now + kProgressIntervalMs;
          SendProgress();
        }
      }
      if (received_ >= image_.size()) {
        // The buffer is full: the image is whole. A last image that fills it
        // exactly completes the file as well.
        socket.Close();
        return Finish(IsCompleting() ? End::kComplete : End::kWhole);
      }
      if (too_slow) return ServerClosed(address, "below the low-speed limit");
    }
  }

  std::int32_t piece_len() const { return piece_len_; }

 private:
  void Store(const char* data, std::size_t n) {
    std::memcpy(image_.data() + received_, data, n);
    received_ += n;
  }

  // Reads Total and PieceLen from the head; false when they cannot describe
  // a piece of a file (which also keeps a Total of 0 out of the division).
  bool ReadHead() {
    const std::int32_t total = ReadInt32(image_, kAlbumTotalOffset);
    const std::int32_t piece_len = ReadInt32(image_, kAlbumPieceLenOffset);
    if (total <= 0 || piece_len < 0 || piece_len > kAlbumChunkSize) return false;
    total_ = total;
    piece_len_ = piece_len;
    head_read_ = true;
    SendProgress();
    return true;
  }

  // The server has closed, gone silent or become too slow: only the
  // completing image may end that way.
  End ServerClosed(const std::string& address, const std::string& reason) {
    owner_.socket_.Close();
    if (IsCompleting()) return Finish(End::kComplete);
    LogError("album", "image " + address + " ended after " + std::to_string(received_) + " bytes (" + reason + ")");
    return Fail(kDisconnected);
  }

  bool IsCompleting() const {
    return head_read_ && have_ + piece_len_ == total_ && static_cast<long long>(received_) == content_length_;
  }

  // The piece must lie within the bytes that arrived.
  End Finish(End end) {
    if (static_cast<std::size_t>(piece_len_) > received_ - std::min(received_, kAlbumHeadSize)) {
      return Fail(kDataError);
    }
    return end;
  }

  End Fail(const std::string& text) {
    owner_.socket_.Close();
    owner_.reporter_.SendStatus(text);
    return End::kFailed;
  }

  void SendProgress() {
    const double done = static_cast<double>(received_ - kAlbumHeadSize) + static_cast<double>(have_);
    owner_.reporter_.SendProgress(PercentOf(done, static_cast<double>(total_)), kFileBar);
    owner_.reporter_.SendStatus(DownloadingText(name_));
  }

  AlbumDownloader& owner_;
  const std::string& name_;
  std::vector<char>& image_;  // reused for every image without clearing
  std::uint32_t next_tick_ = 0;  // not reset between images
  std::int64_t total_ = 0;
  std::int64_t have_ = 0;
  bool head_read_ = false;
  std::int32_t piece_len_ = 0;
  std::size_t received_ = 0;  // body bytes of this image in the buffer
  long long content_length_ = 0;
};

AlbumDownloader::AlbumDownloader(UpdateReporter& reporter, HttpClient& http, const Settings& settings,
                                 ConnectionUse use)
    : reporter_(reporter), http_(http), settings_(settings), use_(use) {}

bool AlbumDownloader::ScanAlbumPages(const TUpdateItem& item, const Path& temp_path) {
  AlbumListing listing;
  bool more = true;
  for (int page = 0; more; ++page) {
    if (Cancelled()) return false;
    if (page == kMaxAlbumPages) {
      reporter_.SendStatus(kDataError);
      return false;
    }
    const HttpText answer = http_.GetText(AlbumPageUrl(item.DUrl, page));
    if (!answer.ok()) LogError("album", "fetching an album page failed: " + answer.error);
    if (item.DUrl.find(settings_.album_marker) == std::string::npos) {
      reporter_.SendStatus(kDataError);
      return false;
    }
    more = ReadAlbumPage(answer.body, listing);
    // More pictures than places: no later page can make the album whole.
    if (listing.names.size() > static_cast<std::size_t>(kMaxAlbumPicture)) break;
  }
  std::vector<std::string> ordered;
  if (!OrderAlbumImages(listing.names, listing.addresses, ordered) || ordered.empty()) {
    reporter_.SendStatus(kDataError);
    return false;
  }
  return DownloadAlbum(item.DisplayName, ordered, temp_path);
}

bool AlbumDownloader::DownloadAlbum(const std::string& name, const std::vector<std::string>& ordered,
                                    const Path& temp_path) {
  ScopeExit close_socket{[this] { socket_.Close(); }};

  std::string error;
  fs::File file = fs::File::Open(temp_path, fs::File::Mode::ReadWrite, &error);
  if (!file.IsOpen()) throw std::runtime_error(error);
  const std::int64_t size = file.Size();
  if (size < 0) throw std::runtime_error("cannot read the size of " + PathToText(temp_path));

  // Resume after the whole pieces in the file. Anything else is rewritten
  // from the first image; emptying the file first keeps stale bytes of a
  // longer file from trailing the new one.
  std::int64_t have = size;
  std::size_t first = static_cast<std::size_t>(size / kAlbumChunkSize);
  if (size % kAlbumChunkSize != 0 && use_.trust_complete_file && first + 1 == ordered.size()) {
    // Perhaps the whole file: the last piece is fetched again and written
    // over what follows the whole pieces (the same bytes when it was there).
    have = static_cast<std::int64_t>(first) * kAlbumChunkSize;
    if (!file.Seek(have)) throw std::runtime_error("cannot seek in " + PathToText(temp_path));
  } else if (size % kAlbumChunkSize != 0) {
    file.Close();
    file = fs::File::Open(temp_path, fs::File::Mode::CreateAlways, &error);
    if (!file.IsOpen()) throw std::runtime_error(error);
    have = 0;
    first = 0;
  } else if (!file.SeekEnd()) {
    throw std::runtime_error("cannot seek in " + PathToText(temp_path));
  }
  // A piece for every image is already there: let the digest decide.
  if (first >= ordered.size()) return true;

  std::vector<char> image(kAlbumImageSize);
  ImageFetch fetch(*this, name, image);
  for (std::size_t k = first; k < ordered.size(); ++k) {
    if (Cancelled()) return false;
    const ImageFetch::End end = fetch.Fetch(ordered[k], have);
    if (end == ImageFetch::End::kFailed) return false;
    const std::int32_t piece_len = fetch.piece_len();
    if (piece_len > 0) {
      if (!file.Write(image.data() + kAlbumHeadSize, static_cast<std::size_t>(piece_len))) {
        throw std::runtime_error("cannot write to " + PathToText(temp_path));
      }
      have += piece_len;
    }
    if (end == ImageFetch::End::kComplete) {
      // Further pictures of the album would only trail the whole file.
      reporter_.SendProgress(100, kFileBar);
      reporter_.SendStatus(DownloadingText(name));
      return true;
    }
  }
  return false;
}

bool FetchAlbumItem(UpdateReporter& reporter, const Settings& settings, ConnectionUse use, const TUpdateItem& item,
                    const Path& temp_path) {
  std::unique_ptr<HttpClient> http = MakeHttpClient(settings.http_timeout_ms);
  AlbumDownloader album(reporter, *http, settings, use);
  return album.ScanAlbumPages(item, temp_path);
}

}  // namespace qg
