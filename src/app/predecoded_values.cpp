// Decodes a server list's encoded values on other threads while the XML
// reader loads the document.
#include "app/predecoded_values.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include "app/config_codec.hpp"
#include "platform/log.hpp"

namespace qg {
namespace {

constexpr unsigned kRecentBits = 10;
constexpr std::size_t kRecentSlots = std::size_t{1} << kRecentBits;

// A cheap hash for the recent values: the length and the bytes at both ends
// (values that repeat are equal as a whole, and a wrong guess is caught by
// the comparison behind it).
std::size_t RecentSlot(std::string_view key) {
  std::uint64_t head = 0, tail = 0;
  if (key.size() >= 8) {
    std::memcpy(&head, key.data(), 8);
    std::memcpy(&tail, key.data() + key.size() - 8, 8);
  } else {
    for (char c : key) head = head << 8 | static_cast<unsigned char>(c);
  }
  const std::uint64_t mixed = (head * 0x9E3779B97F4A7C15ull) ^ (tail + key.size()) * 0xC2B2AE3D27D4EB4Full;
  return static_cast<std::size_t>(mixed >> (64 - kRecentBits));
}

// Room for the decoded values beyond twice the slice's bytes.
constexpr std::size_t kSpareBytes = 64 * 1024;

// How far Find looks ahead of the last value found before it searches.
constexpr std::size_t kNearEntries = 8;

}  // namespace

std::size_t PartBegin(std::size_t total, std::size_t part, std::size_t parts) {
  if (parts == 0) return 0;
  return part >= parts ? total : total * part / parts;
}

void DecodedSlice::Clear() {
  bytes_.clear();
  entries_.clear();
  recent_.clear();
}

void DecodedSlice::Scan(std::string_view document, std::size_t begin, std::size_t end, std::stop_token stop) {
  Clear();
  recent_.assign(kRecentSlots, Entry{});
  end = std::min(end, document.size());
  // Keys and texts take about the slice's size. A value may inflate to far
  // more than its text: past this budget the rest is left to the reader,
  // which keeps only what it stores.
  const std::size_t budget = 2 * (end - begin) + kSpareBytes;
  bytes_.reserve(end - begin);
  // A value belongs to the slice its first character is in, so the search
  // starts two bytes early, where its =" may be. Each value is skipped
  // whole, so an "=" inside one is not taken for the start of another; an
  // element's text holds no quote, so =" never starts inside one.
  for (std::size_t at = begin >= 2 ? begin - 2 : 0; bytes_.size() <= budget && !stop.stop_requested();) {
    const std::size_t equals = document.find('=', at);
    if (equals == std::string_view::npos || equals + 2 >= end) break;
    const std::size_t first = equals + 2;
    if (document[equals + 1] != '"' || first < begin) {
      at = equals + 1;
      continue;
    }
    const std::size_t close = document.find('"', first);
    if (close == std::string_view::npos) break;
    Take(document, first, close);
    at = close + 1;
  }
  recent_.clear();
  recent_.shrink_to_fit();
}

// The value `raw` means, its escapes resolved: `raw` itself when it has none
// (the usual case), else a copy in key_. Nothing for an escape other than
// the five predefined ones. What is not an encoded value is not sorted out
// here: it fails to decode, or is never asked for.
std::optional<std::string_view> DecodedSlice::Unescape(std::string_view raw) {
  static constexpr struct {
    std::string_view name;
    char c;
  } kEscapes[] = {{"lt;", '<'}, {"gt;", '>'}, {"amp;", '&'}, {"quot;", '"'}, {"apos;", '\''}};
  std::size_t amp = raw.find('&');
  if (amp == std::string_view::npos) return raw;
  key_.assign(raw.substr(0, amp));
  while (amp != std::string_view::npos) {
    const std::string_view rest = raw.substr(amp + 1);
    const auto* escape = std::find_if(std::begin(kEscapes), std::end(kEscapes),
                                      [&](const auto& e) { return rest.substr(0, e.name.size()) == e.name; });
    if (escape == std::end(kEscapes)) return std::nullopt;
    key_ += escape->c;
    const std::size_t next = amp + 1 + escape->name.size();
    amp = raw.find('&', next);
    key_.append(raw.substr(next, amp == std::string_view::npos ? std::string_view::npos : amp - next));
  }
  return std::string_view(key_);
}

void DecodedSlice::Take(std::string_view document, std::size_t at, std::size_t end) {
  const std::optional<std::string_view> key = Unescape(document.substr(at, end - at));
  if (!key || key->empty()) return;

  Entry& recent = recent_[RecentSlot(*key)];
  if (recent.key_len == 0 || Bytes(recent.key_at, recent.key_len) != *key) {
    const std::size_t key_at = bytes_.size();
    bytes_ += *key;
    if (!AppendDecodedConfigValue(key->data(), key->size(), bytes_)) {
      bytes_.resize(key_at);  // the reader meets it and says why
      return;
    }
    recent.key_at = static_cast<std::uint32_t>(key_at);
    recent.key_len = static_cast<std::uint32_t>(key->size());
    recent.value_at = static_cast<std::uint32_t>(key_at + key->size());
    recent.value_len = static_cast<std::uint32_t>(bytes_.size() - recent.value_at);
  }
  Entry entry = recent;
  entry.offset = static_cast<std::uint32_t>(at);
  entries_.push_back(entry);
}

std::size_t DecodedSlice::Locate(std::size_t offset, std::size_t hint) const {
  // A reader goes through the document in order: the value it asks for is
  // mostly one of the next few behind the last one it found.
  if (hint < entries_.size() && entries_[hint].offset <= offset) {
    const std::size_t near = std::min(entries_.size(), hint + kNearEntries);
    for (std::size_t i = hint; i < near; ++i) {
      if (entries_[i].offset >= offset) return i;
    }
  }
  return static_cast<std::size_t>(
      std::lower_bound(entries_.begin(), entries_.end(), offset,
                       [](const Entry& entry, std::size_t at) { return entry.offset < at; }) -
      entries_.begin());
}

std::optional<std::string_view> DecodedSlice::Find(std::size_t offset, std::string_view encoded,
                                                   std::size_t& hint) const {
  const std::size_t i = Locate(offset, hint);
  hint = i;
  if (i == entries_.size() || entries_[i].offset != offset) return std::nullopt;
  const Entry& entry = entries_[i];
  if (Bytes(entry.key_at, entry.key_len) != encoded) return std::nullopt;
  hint = i + 1;
  return Bytes(entry.value_at, entry.value_len);
}

void PredecodedValues::Prepare(std::string_view document, unsigned scans) {
  document_ = document;
  scans_ = 0;
  begins_.clear();
  slices_.clear();
  // Offsets into the document and into a slice's bytes (at most about twice
  // the slice) are kept in 32 bits; a larger document is read without help.
  if (scans == 0 || document.size() > std::numeric_limits<std::uint32_t>::max() / 4) return;
  scans_ = scans;
  const std::size_t parts = scans + 1;
  const std::size_t first_end = PartBegin(document.size(), 1, parts);
  for (unsigned j = 0; j < scans; ++j) begins_.push_back(first_end * j / scans);
  for (std::size_t k = 1; k < parts; ++k) begins_.push_back(PartBegin(document.size(), k, parts));
  slices_.resize(begins_.size());
}

std::size_t PredecodedValues::SliceEnd(std::size_t slice) const {
  return slice + 1 < begins_.size() ? begins_[slice + 1] : document_.size();
}

void PredecodedValues::Scan(unsigned scan, std::stop_token stop) {
  if (scan >= scans_) return;
  const std::size_t own = scans_ + scan, extra = scan;
  try {
    slices_[own].Scan(document_, begins_[own], SliceEnd(own), stop);
    slices_[extra].Scan(document_, begins_[extra], SliceEnd(extra), stop);
  } catch (...) {
    // Out of memory: the reader decodes these values itself.
    LogError("list", "decoding values ahead: " + CurrentExceptionText());
    slices_[own].Clear();
    slices_[extra].Clear();
  }
}

std::optional<std::string_view> PredecodedValues::Find(std::size_t offset, std::string_view encoded,
                                                       Cursor& cursor) const {
  const auto after = std::upper_bound(begins_.begin(), begins_.end(), offset);
  if (after == begins_.begin()) return std::nullopt;
  const std::size_t slice = static_cast<std::size_t>(after - begins_.begin()) - 1;
  if (slice != cursor.slice) cursor = Cursor{slice, 0};
  return slices_[slice].Find(offset, encoded, cursor.entry);
}

}  // namespace qg
