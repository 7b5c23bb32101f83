/*
 * Cuts one flat fuzz input into nested parts and keeps one scratch directory for the process.
 * ReadPeerScript runs SplitOn twice, for connections and then for their pieces. Each
 * FreshScratchFolder call deletes what the previous run left there.
 */
#include "support/fuzz_input.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

namespace qg::fuzz {

std::vector<std::string> SplitOn(std::string_view text, std::string_view separator, std::size_t max_parts) {
  std::vector<std::string> parts;
  // Stops one short to leave room for the rest: with max_parts 2, "a\nb\nc" cut at "\n" gives "a"
  // and "b\nc".
  while (parts.size() + 1 < max_parts) {
    const std::size_t at = text.find(separator);
    if (at == std::string_view::npos) break;
    parts.emplace_back(text.substr(0, at));
    text.remove_prefix(at + separator.size());
  }
  // Added even when empty, so callers can read the first or last part of any input.
  parts.emplace_back(text);
  return parts;
}

std::vector<ScriptedConnection> ReadPeerScript(std::string_view text) {
  constexpr std::size_t kMaxConnections = 4;
  constexpr std::size_t kMaxPieces = 64;
  std::vector<ScriptedConnection> script;
  // Empty text still gives one accepted connection, holding a single empty piece.
  for (const std::string& connection_text : SplitOn(text, "\n=CONN=\n", kMaxConnections)) {
    ScriptedConnection connection;
    if (connection_text == "=REFUSED=") {
      connection.refused = true;
    } else {
      for (std::string& piece : SplitOn(connection_text, "\n=PIECE=\n", kMaxPieces)) {
        connection.pieces.push_back(piece == "=TIMEOUT=" ? kTimeOut : std::move(piece));
      }
    }
    script.push_back(std::move(connection));
  }
  return script;
}

namespace {

// Made on first use, removed with everything in it when the process ends.
struct ScratchFolder {
  std::string path;
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qg-fuzz-XXXXXX").string();
    // mkdtemp fills in the X's in place, so path is taken afterwards.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a scratch folder");
    path = pattern + "/";
  }
  ~ScratchFolder() {
    // The error_code overload reports failures without throwing from the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

}  // namespace

const std::string& FreshScratchFolder() {
  static const ScratchFolder folder;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path, ignored)) {
    std::filesystem::remove_all(entry.path(), ignored);
  }
  return folder.path;
}

}  // namespace qg::fuzz
