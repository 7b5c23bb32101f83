/*
 * Stores one update item as a small text record and rebuilds it from that text. PatchInstaller
 * writes the record before it extracts an archive, clears it once the extraction has returned, and
 * reads it in FinishCutOffInstall. Writer and reader share one layout, a header line, five text
 * lines and a line of three numbers, so a change to either must be made in both.
 */
#include "update/install_journal.hpp"

#include <sstream>

#include "archive/md5.hpp"
#include "platform/fs.hpp"
#include "platform/log.hpp"

namespace qg {
namespace {

// The record's first line; one that begins otherwise is not ours.
constexpr char kHeader[] = "questgate install 1";
// Far above what one item's fields take.
constexpr std::int64_t kMaxJournalBytes = 4096;

bool HasLineBreak(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

}  // namespace

Path InstallJournalPath(const Path& download_dir) { return download_dir + u"install.journal"; }

bool WriteInstallJournal(const Path& download_dir, const TUpdateItem& item) {
  // One field a line; the list's fields come from XML values and could hold
  // a line break, which no file name can.
  const std::string* fields[] = {&item.ID, &item.SDir, &item.FName, &item.DUrl, &item.DisplayName};
  std::string text = std::string(kHeader) + "\n";
  // An empty field still gets its own line, so the reader's getline calls stay in step.
  for (const std::string* field : fields) {
    if (HasLineBreak(*field)) {
      LogError("patch", "item " + item.DisplayName + ": a field holds a line break; its install is not recorded");
      return false;
    }
    text += *field + "\n";
  }
  // An album archive with Check 1 ends the record with "1 1 1"; the same archive from the direct
  // channel gives "1 1 0".
  text += std::to_string(static_cast<int>(item.Check)) + " " + (item.ZIP ? "1" : "0") + " " +
          (item.DType == Channel::kAlbum ? "1" : "0") + "\n";
  std::string error;
  if (fs::WriteFileAtomic(InstallJournalPath(download_dir), text, &error)) return true;
  LogError("patch", "cannot record the install of " + item.DisplayName + ": " + error);
  return false;
}

std::optional<TUpdateItem> ReadInstallJournal(const Path& download_dir) {
  const Path path = InstallJournalPath(download_dir);
  if (!fs::IsFile(path)) return std::nullopt;
  const std::optional<std::string> text = fs::ReadWholeFile(path, kMaxJournalBytes);
  // A failed read becomes empty text, so the header getline fails and the record counts as
  // damaged.
  std::istringstream lines(text.value_or(std::string()));
  std::string header;
  TUpdateItem item;
  int check = -1;
  int zip = -1;
  int album = -1;
  const bool read = std::getline(lines, header) && header == kHeader && std::getline(lines, item.ID) &&
                    std::getline(lines, item.SDir) && std::getline(lines, item.FName) &&
                    std::getline(lines, item.DUrl) && std::getline(lines, item.DisplayName) &&
                    static_cast<bool>(lines >> check >> zip >> album);
  // FinishCutOffInstall builds the archive's path from this ID before any other check of it, and
  // VerifyAndInstall deletes the file at that path, so the ID has to be proved here.
  if (!read || !IsDigestText(item.ID) || check < 0 || check > 3 || (zip != 0 && zip != 1) ||
      (album != 0 && album != 1)) {
    LogError("patch", "the install record " + PathToText(path) + " is damaged; it is deleted");
    fs::DeleteFile(path);
    return std::nullopt;
  }
  item.Check = static_cast<CheckMode>(check);
  item.ZIP = zip == 1;
  item.DType = album == 1 ? Channel::kAlbum : Channel::kDirect;
  return item;
}

void ClearInstallJournal(const Path& download_dir) { fs::DeleteFile(InstallJournalPath(download_dir)); }

}  // namespace qg
