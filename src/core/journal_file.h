// The journal file itself, opened for reading. A symbolic link (on Windows
// any reparse point) at the journal's name is refused, never followed:
// whoever placed it would choose what the updater reads as its journal.
#pragma once

#include <string>

#include "base/error.h"
#include "base/fs.h"

namespace qm {

// "open <path>: is a link, not a file": the text of a refused link.
Error JournalLinkRefused(const std::string& path);
// Opens the regular file at `path` for reading. A link there is refused,
// also one swapped in between the look at the name and the open; a folder
// or any other kind of file is refused as OpenRegularFile refuses it.
Result<UniqueFile> OpenJournalFile(const std::string& path);

}  // namespace qm
