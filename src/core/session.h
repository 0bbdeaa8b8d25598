// The update session: everything that must survive between passes and across
// restarts of the updater, saved as the JSON journal after every change.
//
// `Owned` lists final file names on the card that this updater wrote, with
// the digest of what it wrote; `Pending` lists staging names that may exist
// because this updater was creating them, and final names it is renaming a
// staged file onto (ours, not yet known to be whole on the card). Nothing on
// a card is replaced or removed unless one of these maps accounts for it.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "core/passes.h"
#include "core/records.h"

namespace qm {

inline constexpr int kSessionSchema = 3;
inline constexpr std::string_view kSessionPackage = kPackageID;

using FileDigests = std::map<std::string, std::string>;

// The event log is bounded so that a journal always loads again: the first
// kFirstEvents of a session and the kLastEvents most recent are kept, with
// one "events-dropped" event between them whose detail says how many were
// dropped ("<n> older events dropped"), and a detail keeps at most
// kEventDetailLimit bytes. An event takes about 150 bytes in the journal
// and at most about 3.2 KB (every byte of its detail escaped), so the log
// stays below 0.9 MB, well within the 2 MiB that loading accepts.
inline constexpr std::size_t kFirstEvents = 16;
inline constexpr std::size_t kLastEvents = 240;
inline constexpr std::size_t kEventDetailLimit = 512;
inline constexpr std::string_view kEventsDropped = "events-dropped";

namespace state {
inline constexpr std::string_view start = "start";
inline constexpr std::string_view select = "select";
inline constexpr std::string_view review = "review";
inline constexpr std::string_view preparing = "preparing";
inline constexpr std::string_view prepared = "prepared";
inline constexpr std::string_view camera = "camera";
inline constexpr std::string_view shutter = "shutter";
inline constexpr std::string_view reconnect = "reconnect";
inline constexpr std::string_view complete = "complete";
inline constexpr std::string_view ejected = "ejected";
}  // namespace state

// What went wrong when the report was saved: the fault's code ("unknown"
// for an error without one) and its text with paths and names redacted
// (RedactDetail). Both empty when nothing is wrong.
struct ReportProblem {
  std::string Error;
  std::string Detail;
};

struct Session {
  int Schema = 0;
  std::string Package;
  int Pass = 0;
  std::string State;
  std::string TargetID;
  qm::Photo Photo;
  std::optional<FileDigests> Owned;          // absent is invalid; empty is fine
  std::optional<FileDigests> Pending;        // likewise
  std::optional<std::vector<Event>> Events;  // absent until the first event
  bool Simulated = false;
  bool Recovery = false;
  std::string CheckedPhoto;
  int Completed = 0;
  int VerifiedPass = 0;
  bool Reapply = false;
  std::string ToolVersion;
  std::string ToolBuildDate;

  bool operator==(const Session&) const = default;

  // Schema 3, pass 1, "start", empty maps, no events, this build's identity.
  static Session Blank();

  Status Validate() const;
  // Appends an event now for the session's pass, then bounds the log as above.
  void Record(std::string kind, std::string detail);
  // The same for an event a photo decided: the pass it concerns and the
  // release the photo reported.
  void RecordPhoto(int pass, std::string release, std::string kind, std::string detail);
  Status ConfirmCamera();
  Status ConfirmShutter();
  int FirstPass() const;
  int TotalPasses() const;
  int DisplayPass() const;
  qm::UpdateProgress UpdateProgress() const;
  // A redacted copy encoded like the journal, followed by the problem as
  // "Error" and "ErrorDetail"; the session is not changed. For support it
  // differs from the journal in two keys: `Events` is always a list (empty
  // when there is none), each event with its pass and release but no detail;
  // `Owned` lists, instead of the files on the card now, every file written
  // and verified in any pass: {"Pass", "Name", "SHA256"} objects in pass and
  // name order, one for each pass a "verified" event names.
  Result<std::string> Report(const ReportProblem& problem = {}) const;
};

// One file a pass wrote and verified, as the report lists it.
struct WrittenFile {
  int Pass = 0;
  std::string Name;
  std::string SHA256;
  bool operator==(const WrittenFile&) const = default;
};
// The files written and verified in every pass that `events` record as
// verified, from the package's manifest, each pass once.
std::vector<WrittenFile> FilesWritten(const std::vector<Event>& events);

// The journal text of a session (no validation).
std::string EncodeSession(const Session& s);
// The report's text: the journal's keys in their order, `Owned` as the
// written files, then the problem's.
std::string EncodeReport(const Session& s, const std::vector<WrittenFile>& written, const ReportProblem& problem);
// Decodes journal text into a fresh session (no validation). Errors are the
// decoder's, as plain errors.
Result<Session> DecodeSession(std::string_view text);

inline constexpr std::size_t kJournalLimit = 2097152;

// Loading and saving refuse a link at `path`, and a save refuses a session
// whose journal would be larger than kJournalLimit, writing nothing.
Result<Session> LoadSession(const std::string& path);
Status SaveSession(const std::string& path, const Session& s);

// Copies a journal that could not be loaded to "<path>.damaged-<time>"
// (UTC, "20261215T132046Z"; "-2", "-3"... if that name is taken), flushed,
// so that its history survives the save that replaces it. Returns the
// copy's path; a failed copy leaves nothing behind.
// Copies at most kJournalLimit bytes, what a load would have read.
Result<std::string> KeepDamagedJournal(const std::string& path, Timestamp now);
// Renames a journal too large to load to the name KeepDamagedJournal would
// give its copy, so that nothing is copied and, the journal being gone, no
// later start keeps another copy of it. Refuses a link at `path`.
Result<std::string> SetAsideJournal(const std::string& path, Timestamp now);
// "session-<digits>.tmp": the temporary name of a save.
bool IsJournalTempName(std::string_view name);
// Removes the regular files named like a save's temporary file in `dir`:
// leftovers of saves that were killed midway. Only for the holder of the
// session lock, while no save of its own runs. Returns the first error.
Status RemoveStaleJournalTemps(const std::string& dir);

}  // namespace qm
