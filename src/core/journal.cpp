// Loading and saving the journal. A save writes a new temporary file beside
// the journal, flushes it and replaces the journal with it, so either the
// old or the complete new journal is on disk at every moment.
#include "base/atomic_replace.h"
#include "base/fs.h"
#include "base/scope_exit.h"
#include "core/session.h"

namespace qm {

Result<Session> LoadSession(const std::string& path) {
  auto text = ReadFileLimited(path, kJournalLimit);
  if (!text) return fail(text.error());
  if (text->size() > kJournalLimit) return failFault(FaultCode::session, "journal too large");
  auto s = DecodeSession(*text);
  if (!s) return fail(Error::fault(FaultCode::session, s.error()));
  if (auto st = s->Validate(); !st) return fail(st.error());
  return s;
}

Status SaveSession(const std::string& path, const Session& s) {
  if (auto st = s.Validate(); !st) return st;
  const std::string text = EncodeSession(s);
  const std::string dir = DirName(path);
  if (auto st = MakeDirs(dir, 0700); !st) return st;
  // A folder in the journal's place would fail every replace with a text
  // that does not say why.
  if (auto info = StatPath(path); info && info->directory()) {
    return failFault(FaultCode::session, "journal " + path + " is a folder, not a file");
  }

  auto temp = CreateTempFile(dir + "/session-", 10'000'000'000ULL, 10000);
  if (!temp) return fail(temp.error());
  auto& [fd, temp_path] = *temp;
  // The temporary file goes on every way out but the replace.
  ScopeExit remove_temp([&temp_path] { (void)RemovePath(temp_path); });

  Status first = SetMode(fd.get(), 0600, temp_path);
  if (first) first = WriteAll(fd.get(), text, temp_path);
  if (first) first = SyncFile(fd.get(), temp_path);
  Status closed = fd.close(temp_path);
  if (!first) return first;
  if (!closed) return closed;
  if (auto replaced = ReplaceFileAtomically(temp_path, path); !replaced) return replaced;
  remove_temp.release();
  return {};
}

}  // namespace qm
