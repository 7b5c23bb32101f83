#pragma once
// RAR archives for tests, made with the `rar` command at test time, and
// edits that `rar` will not make: an entry renamed in place (to store a name
// such as "../x"), an archive with every entry removed, the dictionary size
// of the entries, entries of unknown size, a main header that announces an
// empty original name.
#include <string>
#include <vector>

namespace qg::test {

// True when the `rar` command is installed.
bool RarAvailable();

// Runs `rar a` in `source_dir` on `entries` (paths relative to it, "/"
// separated; folders are added with their contents) with the extra
// `options`, writing `archive_path`. False when rar fails.
bool MakeRar(const std::string& source_dir, const std::vector<std::string>& entries,
             const std::string& archive_path, const std::string& options = "");

// Replaces the stored name `from` by `to` (same length) in a RAR5 archive
// and mends the header's checksum. False when the name is not found.
bool RenameRarEntry(const std::string& archive_path, const std::string& from, const std::string& to);

// Removes every file entry of a RAR5 archive, leaving a valid empty archive.
bool DropRarEntries(const std::string& archive_path);

// Sets the dictionary that every compressed file entry of a RAR5 archive
// asks for to 128 KiB << `exponent` (0..15) and mends the checksums. False
// when the archive has no such entry.
bool SetRarDictionary(const std::string& archive_path, unsigned exponent);

// Marks every file entry of a RAR5 archive as one whose unpacked size is
// unknown (as for data read from a pipe); the library then reports a size
// of almost 2^63 bytes. False when the archive has no file entry.
bool MarkRarSizesUnknown(const std::string& archive_path);

// Replaces the main header of a RAR5 archive by one whose metadata field
// announces the archive's original name with a length of 0 (the UnRAR
// library read address 0 for it before its mend).
bool GiveRarEmptyOriginalName(const std::string& archive_path);

}  // namespace qg::test
