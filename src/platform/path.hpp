#pragma once
// File system paths. A path is UTF-16 with Windows separators ("\"), exactly
// as Windows names its files, so a folder whose name has no GBK form (an
// accented, Vietnamese or Korean name, an emoji) is held without loss. On
// Windows the file calls take it as it is; natively fs.hpp turns it into
// UTF-8 with "/" so the same logic runs in the unit tests.
//
// GBK texts of the system (names from the server list, archive entries) are
// converted once, where they are joined to a path. A path becomes GBK only
// where a record or protocol carries it; PathToGbk says when it cannot.
#include <optional>
#include <string>
#include <string_view>

namespace qg {

using Path = std::u16string;
using PathView = std::u16string_view;

// A GBK text of the system as a path (or a part of one to join).
Path PathFromGbk(std::string_view gbk);
// UTF-8 text (a native file name, a tool's argument) as a path.
Path PathFromUtf8(std::string_view utf8);
// The path as UTF-8, for tool output.
std::string PathToUtf8(PathView path);
// The path for a GBK text of the system (messages, the log): every character
// that has a GBK form keeps it, any other is written as "<U+XXXX>", so the
// text still names the path readably.
std::string PathToText(PathView path);
// The path in GBK for a record, protocol or screen text that carries it;
// nullopt when one of its characters has no GBK form.
std::optional<std::string> PathToGbk(PathView path);

// Position of the last "\" or "/" of `path`, or npos when it has none.
std::size_t LastPathSeparator(PathView path);
// `path` without the separators at its end; a path of separators only keeps
// its first one (the root).
Path WithoutTrailingSeparators(PathView path);
// `folder` with a "\" appended unless it ends in a separator.
Path WithTrailingBackslash(PathView folder);
// The name after the last separator (the whole path when it has none), and
// the folder part up to and including that separator (empty when none).
Path FileNameOf(PathView path);
Path FolderOf(PathView path);

// Equal names or paths when ASCII letter case is ignored (other characters
// compare exactly).
bool SameNameNoCase(PathView a, PathView b);

}  // namespace qg
