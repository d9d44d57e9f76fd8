// Unpacking a zip archive into a folder without trusting its names: every
// entry stays below the folder, nothing is written through a symbolic
// link, no file that exists is replaced, and the data is capped.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/errors/error.h"
#include "platform/errors/result.h"
#include "platform/zip/zip.h"

namespace zip {

inline constexpr uint64_t kDefaultMaxTotal = uint64_t{1} << 30;

struct ExtractOptions {
  // Entries under this folder of the archive lose it
  // ("go-api-quickstart-master/README.md" unpacks as README.md); other
  // entries keep their whole name.
  std::string root{};
  // The most bytes all entries together may unpack to.
  uint64_t max_total = kDefaultMaxTotal;
  // Told each file's path just before the file is made.
  std::function<void(const std::string& path)> on_file{};
};

// The '/'-separated name below the target that the entry unpacks to, empty
// for an entry to skip (the root folder itself). Backslashes separate too.
// Refused: absolute names, drive letters, ".." elements, NUL bytes,
// symbolic links and entries that are neither files nor folders.
errors::Result<std::string> TargetName(const Entry& entry, std::string_view root);

// Unpacks every entry into target, in the archive's order. Every name is
// checked before anything is written, and the recorded sizes against
// max_total, and the entries against each other (two of one path where
// one is a file; a file where another needs a folder). A file path that
// is already there fails the unpacking, naming it, as do a symbolic link
// or a non-folder on the way to any entry; both are looked for before
// anything is written, and again before each entry.
// Folders get the entry's bits (a failure to make one is left to the files
// inside it to report); a file needs its folder to exist already, and is
// made new with the entry's bits (no set-id or sticky bits). A file whose
// data fails is removed again; what was unpacked before stays.
errors::Error ExtractAll(const Reader& reader, const std::string& target,
                         const ExtractOptions& options);

}  // namespace zip
