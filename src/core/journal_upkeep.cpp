// Care of the journal's folder around the saves: a journal that cannot be
// loaded is copied aside before a save replaces it (one too large to load is
// renamed aside instead), and temporary files that a save killed midway left
// behind are removed.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <span>
#include <vector>

#include "base/atomic_replace.h"
#include "base/fs.h"
#include "base/path.h"
#include "core/journal_file.h"
#include "core/session.h"

namespace qm {
namespace {

// "20261215T132046Z": the time in UTC to the second, fit for a file name
// on every system.
std::string compactUtc(Timestamp t) {
  using namespace std::chrono;
  const auto day = floor<days>(t);
  const year_month_day ymd{day};
  const hh_mm_ss hms{floor<seconds>(t - day)};
  char text[80];
  std::snprintf(text, sizeof text, "%04d%02u%02uT%02d%02d%02dZ", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                static_cast<int>(hms.seconds().count()));
  return text;
}

// Removes a partly written copy unless the copy was completed.
struct RemoveUnlessKept {
  std::string path;
  bool kept = false;
  ~RemoveUnlessKept() {
    if (!kept) ignore(RemovePath(path), "a partial copy left behind is only a stray file beside the journal");
  }
};

// Copies at most what a load reads: a journal that grew past the limit since
// it was looked at is not copied whole.
Status copyUpToLimit(NativeFile from, NativeFile to, const std::string& from_path, const std::string& to_path) {
  std::vector<std::uint8_t> buf(1 << 16);
  for (std::size_t left = kJournalLimit; left > 0;) {
    auto n = ReadSome(from, std::span(buf).first(std::min(buf.size(), left)), from_path);
    if (!n) return fail(n.error());
    if (*n == 0) return {};
    left -= *n;
    const std::string_view chunk(reinterpret_cast<const char*>(buf.data()), *n);
    if (auto st = WriteAll(to, chunk, to_path); !st) return st;
  }
  return {};
}

std::string damagedStem(const std::string& path, Timestamp now) { return path + ".damaged-" + compactUtc(now); }
std::string numbered(const std::string& stem, int n) { return n == 1 ? stem : stem + "-" + std::to_string(n); }
constexpr int kMaxDamagedNames = 100;

}  // namespace

Result<std::string> KeepDamagedJournal(const std::string& path, Timestamp now) {
  auto source = OpenJournalFile(path);  // what a link points at is no journal's history
  if (!source) return fail(source.error());
  const std::string stem = damagedStem(path, now);
  std::string copy_path = stem;
  auto copy = CreateNewFile(copy_path, 0600);
  for (int n = 2; !copy && copy.error().exists() && n <= kMaxDamagedNames; ++n) {
    copy_path = numbered(stem, n);
    copy = CreateNewFile(copy_path, 0600);
  }
  if (!copy) return fail(copy.error());
  RemoveUnlessKept guard{copy_path};

  // The copy's name becomes durable with the next save, which flushes the
  // folder after replacing the journal.
  Status st = copyUpToLimit(source->get(), copy->get(), path, copy_path);
  if (st) st = SyncFile(copy->get(), copy_path);
  Status closed = copy->close(copy_path);
  if (!st) return fail(st.error());
  if (!closed) return fail(closed.error());
  guard.kept = true;
  return copy_path;
}

Result<std::string> SetAsideJournal(const std::string& path, Timestamp now) {
  // What a link points at is no journal's history; the rename below never
  // follows one, it would move the link.
  if (auto named = LstatPath(path); !named) {
    return fail(named.error());
  } else if (named->link()) {
    return fail(JournalLinkRefused(path));
  }
  const std::string stem = damagedStem(path, now);
  // The session lock keeps other updaters out of the folder, so a name
  // found free stays free until the rename.
  for (int n = 1; n <= kMaxDamagedNames; ++n) {
    const std::string aside = numbered(stem, n);
    auto there = LstatPath(aside);
    if (there) continue;
    if (!there.error().notFound()) return fail(there.error());
    QM_TRY(ReplaceFileAtomically(path, aside));
    return aside;
  }
  return fail(Error::plain(ErrorText("no free name to set aside ").path(path)));
}

bool IsJournalTempName(std::string_view name) {
  constexpr std::string_view prefix = "session-", suffix = ".tmp";
  if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix)) {
    return false;
  }
  const std::string_view digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  for (const char c : digits) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

Status RemoveStaleJournalTemps(const std::string& dir) {
  auto names = ListDir(dir);
  if (!names) return fail(names.error());
  Status first;
  for (const auto& name : *names) {
    if (!IsJournalTempName(name)) continue;
    const std::string path = JoinPath(dir, name);
    // Only files a save could have made; a link or folder of that name is not ours.
    auto info = LstatPath(path);
    if (!info || !info->regular()) continue;
    if (auto st = RemovePath(path); !st && first) first = st;
  }
  return first;
}

}  // namespace qm
