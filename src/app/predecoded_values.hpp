#pragma once
// Encoded values of a server list decoded ahead: while the XML reader loads
// the document on one thread, other threads go over the raw text, pick out
// the attribute values and decode them. The list reader then looks each
// value up by where it starts in the document and what it says. The scan is
// only a cache: a value it missed, cut differently or could not decode is
// decoded by the reader itself, so the parse gives the same result whatever
// the scan found; only its speed depends on it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace qg {

// Where part `part` of `parts` begins when `total` units of work (servers,
// bytes of the document) are cut in equal parts for that many threads, the
// calling one taking part 0. The list reader cuts its servers and the scans
// the document's bytes this way, so that a thread reads the servers whose
// values it decoded.
std::size_t PartBegin(std::size_t total, std::size_t part, std::size_t parts);

// The values that start in one slice of a document, decoded.
class DecodedSlice {
 public:
  // Scans document[begin, end) for attribute values in double quotes
  // (="..."), resolves the predefined XML escapes in them and decodes each.
  // Element texts are left to the reader: in a list they are entry and item
  // names, which repeat from server to server and which it remembers.
  // A value that starts in the slice is taken whole, even when it runs past
  // `end`. Values that do not decode are left out, and so is the rest of
  // the slice once the decoded texts pass about twice its size (a short
  // value may inflate to kilobytes). Ends early, keeping what it decoded,
  // once `stop` is requested.
  void Scan(std::string_view document, std::size_t begin, std::size_t end, std::stop_token stop = {});

  // The decoded text of the value that starts at `offset` in the document,
  // when the scan decoded exactly `encoded` (the value as the XML reader
  // gives it, escapes resolved) there; nothing otherwise. The view lives as
  // long as the slice. `hint` is where the search starts and is moved past
  // what was found: readers that go through the document in order keep one
  // and find their values at once.
  std::optional<std::string_view> Find(std::size_t offset, std::string_view encoded, std::size_t& hint) const;

  // Drops everything scanned (after a failed scan).
  void Clear();

 private:
  struct Entry {
    std::uint32_t offset;
    std::uint32_t key_at, key_len;      // the encoded text, in bytes_
    std::uint32_t value_at, value_len;  // its decoded text, in bytes_
  };

  void Take(std::string_view document, std::size_t at, std::size_t end);
  std::optional<std::string_view> Unescape(std::string_view raw);
  // The first entry at or behind `offset`.
  std::size_t Locate(std::size_t offset, std::size_t hint) const;
  std::string_view Bytes(std::uint32_t at, std::uint32_t len) const { return {bytes_.data() + at, len}; }

  std::string bytes_;           // keys and decoded texts, one after another
  std::vector<Entry> entries_;  // in document order
  // Lists repeat a few values (entry names, ports) thousands of times: the
  // last value seen under each hash is decoded once and shared.
  std::vector<Entry> recent_;
  std::string key_;  // the value being looked at, escapes resolved
};

// A document's values decoded by a few scans, each on a thread of its own,
// for as long as the XML reader loads the document.
class PredecodedValues {
 public:
  // Cuts `document` (which must stay alive and unchanged while the values
  // are used) for `scans` scans into scans + 1 parts (PartBegin), the way
  // the list reader shares out its servers: part k (from 1) is scan k's;
  // the first part, which the calling thread goes on to read and can decode
  // itself, is shared among the scans after their own parts. 0 scans:
  // nothing is decoded ahead.
  void Prepare(std::string_view document, unsigned scans);

  // Runs scan `scan` (from 0) until its parts are done or `stop` is
  // requested. Each scan writes only its own slices; Find may be called once
  // every scan has returned.
  void Scan(unsigned scan, std::stop_token stop);

  // Where a reader's last find was.
  struct Cursor {
    std::size_t slice = 0, entry = 0;
  };

  // As DecodedSlice::Find, in the slice the offset falls in.
  std::optional<std::string_view> Find(std::size_t offset, std::string_view encoded, Cursor& cursor) const;

 private:
  std::size_t SliceEnd(std::size_t slice) const;

  std::string_view document_;
  unsigned scans_ = 0;
  // In document order: the first part cut in `scans_` slices, then the other
  // parts, one slice each.
  std::vector<std::size_t> begins_;
  std::vector<DecodedSlice> slices_;
};

}  // namespace qg
