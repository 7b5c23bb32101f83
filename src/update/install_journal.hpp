#pragma once
// The install journal: what makes an extraction that was cut off (the
// launcher killed, the machine switched off) be done again instead of being
// taken for finished.
//
// Each extracted file lands whole (RarExtractor), but an archive is many
// files: killed halfway, the client folder holds some new files and some
// old ones, and an item checked by its file's presence would then look
// installed for good. So before the first entry of a verified archive is
// written, the item is recorded in one small file in the download folder,
// and the verified archive is kept until the extraction has ended; only then
// does the record go, and the archive with it.
//
// At the next pass, before any item is looked at, a record found there
// names an install that never ended: its kept archive is verified again and
// extracted again from the start (a missing or damaged archive is downloaded
// again first), and only then does the pass go on. An extraction that ended
// with a reported error (a broken archive) clears the record like a finished
// one: doing it again would fail again.
#include <optional>

#include "core/list_records.hpp"
#include "platform/path.hpp"

namespace qg {

// download_dir + "install.journal".
Path InstallJournalPath(const Path& download_dir);

// Records `item` (written whole, flushed, then put in place). False when it
// could not be written; the install must not start then.
bool WriteInstallJournal(const Path& download_dir, const TUpdateItem& item);

// The recorded item; nothing when there is no record. A damaged record
// (unreadable, cut, or with an ID that is no digest text) is deleted and
// gives nothing.
std::optional<TUpdateItem> ReadInstallJournal(const Path& download_dir);

void ClearInstallJournal(const Path& download_dir);

}  // namespace qg
