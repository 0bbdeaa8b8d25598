// Loading and saving the journal. A save writes a new temporary file beside
// the journal, flushes it and replaces the journal with it, so either the
// old or the complete new journal is on disk at every moment. Neither
// follows a link placed at the journal's name.
#include "base/atomic_replace.h"
#include "base/fs.h"
#include "base/path.h"
#include "core/journal_file.h"
#include "core/session.h"

namespace qm {

Error JournalLinkRefused(const std::string& path) {
  return Error::plain(OpText("open", path, "is a link, not a file"));
}

Result<UniqueFile> OpenJournalFile(const std::string& path) {
  auto named = LstatPath(path);
  if (named && named->link()) return fail(JournalLinkRefused(path));
  auto file = OpenRegularFile(path);  // names a missing file, a folder or a FIFO as the cause
  if (!file) return fail(file.error());
  auto opened = StatFile(file->get(), path);
  if (!opened) return fail(opened.error());
  // The open follows a link: one swapped in after the look above leads to
  // another file than the one looked at.
  if (!named || !named->sameFile(*opened)) return fail(JournalLinkRefused(path));
  return file;
}

Result<Session> LoadSession(const std::string& path) {
  auto file = OpenJournalFile(path);
  if (!file) return fail(file.error());
  auto text = ReadToEndLimited(file->get(), path, kJournalLimit);
  if (!text) return fail(text.error());
  if (text->size() > kJournalLimit) return failFault(FaultCode::session, "journal too large");
  auto s = DecodeSession(*text);
  if (!s) return failFault(FaultCode::session, s.error());
  if (auto st = s->Validate(); !st) return fail(st.error());
  return s;
}

Status SaveSession(const std::string& path, const Session& s) {
  if (auto st = s.Validate(); !st) return st;
  const std::string text = EncodeSession(s);
  // What the next start could not load is not written: the old journal stays.
  if (text.size() > kJournalLimit) {
    return failFault(FaultCode::session, "journal too large to save: " + std::to_string(text.size()) + " bytes");
  }
  const std::string dir = DirName(path);
  if (auto st = MakeDirs(dir, 0700); !st) return st;
  // A folder in the journal's place would fail every replace with a text
  // that does not say why. A link there is refused as loading refuses it;
  // the replace itself never follows one, it would replace the link.
  if (auto info = LstatPath(path); info && (info->directory() || info->link())) {
    const char* kind = info->directory() ? " is a folder, not a file" : " is a link, not a file";
    return failFault(FaultCode::session, ErrorText("journal ").path(path).add(kind));
  }

  return WriteFileAtomically(QM_TRY(CreateTempFile(JoinPath(dir, "session-"), 10'000'000'000ULL, 10000)), path, text);
}

}  // namespace qm
