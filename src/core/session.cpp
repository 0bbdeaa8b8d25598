/*
 * Holds the update session's rules: which states and file names a journal may hold, how the event
 * log is recorded and bounded, how user confirmations move the pass and state, and how progress
 * and the support report are derived. Record and RecordPhoto append through boundEvents, so every
 * stored log is already capped. ConfirmCamera must come first; for a pass with a shutter test,
 * ConfirmShutter then advances the pass. FirstPass drives TotalPasses, DisplayPass and
 * UpdateProgress, and Report builds a redacted copy whose Owned list comes from FilesWritten.
 */
#include "core/session.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "base/path.h"
#include "core/firmware.h"
#include "core/photo.h"
#include "core/version.h"

namespace qm {
namespace {

// These are the only states Validate accepts; a journal's State must equal one of them exactly.
constexpr std::string_view kStates[] = {state::start,    state::select, state::review,  state::preparing,
                                        state::prepared, state::camera, state::shutter, state::reconnect,
                                        state::complete, state::ejected};

Error sessionFault(std::string detail) { return Error::fault(FaultCode::session, std::move(detail)); }

// A final name is one the package manifest lists, compared byte for byte.
bool finalName(std::string_view name) {
  return std::any_of(Manifest().begin(), Manifest().end(), [&](const ManifestRow& row) { return row.Name == name; });
}

// A staging name, or a final name recorded just before a file is renamed
// onto it: ours, but not yet known to be whole on the card.
bool validPendingName(std::string_view name) {
  if (finalName(name)) return true;
  // Because the name starts with ".qm-", find_last_of below always finds a dot, at worst at index
  // 0, and that suffix is the whole name, never ".tmp". The length floor rejects names such as
  // ".qm-x.tmp", which has nine bytes.
  if (name.size() < 10 || !name.starts_with(".qm-")) return false;
  // Neither kind of separator is allowed, so the name stays a single path element.
  if (name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos) return false;
  auto dot = name.find_last_of('.');
  return name.substr(dot) == ".tmp";
}

// Cut to kEventDetailLimit bytes, ending in "…", never inside a character.
void capDetail(std::string& detail) {
  if (detail.size() <= kEventDetailLimit) return;
  constexpr std::string_view kCut = "\u2026";
  // With the 512-byte limit and the three-byte UTF-8 ellipsis, 509 bytes remain before walking
  // back.
  std::size_t keep = kEventDetailLimit - kCut.size();
  // Steps back over at most three UTF-8 continuation bytes (10xxxxxx), so the cut falls on a
  // character's first byte. A character straddling byte 509 is dropped whole.
  for (int back = 0; back < 3 && keep > 0 && (static_cast<unsigned char>(detail[keep]) & 0xC0) == 0x80; ++back) {
    --keep;
  }
  detail.resize(keep);
  detail += kCut;
}

// How many events `e` stands for once dropped: a marker of an earlier cut
// counts what it replaced.
std::uint64_t droppedCount(const Event& e) {
  if (e.Kind != kEventsDropped) return 1;
  std::uint64_t n = 0;
  const char* end = e.Detail.data() + e.Detail.size();
  // A marker's detail begins with its count, so from_chars reads 37 from "37 older events dropped"
  // and ignores the rest. An unreadable or zero count falls back to one.
  if (std::from_chars(e.Detail.data(), end, n).ec != std::errc{} || n == 0) return 1;
  return n;
}

// Keeps the first and the most recent events, with one marker between them
// for those dropped, so that no number of actions outgrows the journal.
void boundEvents(std::vector<Event>& events) {
  for (auto& e : events) capDetail(e.Detail);
  // A log of 257 events or fewer stays as it is.
  if (events.size() <= kFirstEvents + 1 + kLastEvents) return;
  // Example: with 258 events, the range from index 16 up to end minus 240 holds indexes 16 and 17.
  // Both go and the marker replaces them, leaving 257.
  const auto first = events.begin() + static_cast<std::ptrdiff_t>(kFirstEvents);
  const auto last = events.end() - static_cast<std::ptrdiff_t>(kLastEvents);
  std::uint64_t dropped = 0;
  // An earlier marker inside the range adds the count it carried, so one marker holds the running
  // total. For example, an old marker of 5 plus one newer event gives a new marker of 6.
  for (auto it = first; it != last; ++it) dropped += droppedCount(*it);
  // The marker takes the time of the newest dropped event, with the default pass 0 and no release.
  Event marker{(last - 1)->Time, std::string(kEventsDropped), std::to_string(dropped) + " older events dropped"};
  const auto at = events.erase(first, last);
  events.insert(at, std::move(marker));
}

}  // namespace

Session Session::Blank() {
  Session s;
  s.Schema = kSessionSchema;
  s.Package = std::string(kSessionPackage);
  s.Pass = kFirstPass;
  s.State = std::string(state::start);
  // Both maps are set present and empty because Validate refuses a session where either one is
  // absent.
  s.Owned = FileDigests{};
  s.Pending = FileDigests{};
  s.ToolVersion = std::string(kToolVersion);
  s.ToolBuildDate = std::string(kBuildDate);
  return s;
}

Status Session::Validate() const {
  // Pass must lie within the package's passes. VerifiedPass may not exceed Completed, and
  // Completed may not exceed the last pass.
  if (Schema != kSessionSchema || Package != kSessionPackage || Pass < kFirstPass || Pass > kLastPass ||
      Completed < 0 || Completed > kLastPass || VerifiedPass < 0 || VerifiedPass > Completed || !Owned || !Pending) {
    return fail(sessionFault("invalid session"));
  }
  if (std::find(std::begin(kStates), std::end(kStates), State) == std::end(kStates)) {
    return fail(sessionFault("invalid state"));
  }
  // Owned accepts only manifest names. Pending also accepts staging names, as validPendingName
  // decides.
  for (const auto& [name, digest] : *Owned) {
    if (!finalName(name)) return fail(sessionFault("invalid owned name"));
  }
  for (const auto& [name, digest] : *Pending) {
    if (!validPendingName(name)) return fail(sessionFault("invalid pending name"));
  }
  return {};
}

void Session::Record(std::string kind, std::string detail) {
  // A plain event concerns the session's current pass and carries no release.
  RecordPhoto(Pass, {}, std::move(kind), std::move(detail));
}

void Session::RecordPhoto(int pass, std::string release, std::string kind, std::string detail) {
  if (!Events) Events.emplace();
  const auto now = std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
  Events->push_back(Event{now, std::move(kind), std::move(detail), pass, std::move(release)});
  // The log is bounded after every append, so it never holds more than 257 events.
  boundEvents(*Events);
}

Status Session::ConfirmCamera() {
  // Confirmation is only available from the camera state; any other state fails without recording
  // an event.
  if (State != state::camera) return failFault(FaultCode::state, "camera confirmation unavailable");
  Record("camera-confirmed", "LED stopped and camera restarted; user observation");
  // The current pass counts as completed but only the previous one as verified, so UpdateProgress
  // keeps showing this pass until a photo confirms it.
  Completed = Pass;
  VerifiedPass = Pass - 1;
  const PassFacts* facts = FindPass(Pass);
  if (facts != nullptr && facts->ShutterTest) {
    State = state::shutter;  // the next pass once the user has seen the flash
    return {};
  }
  // Without facts for the pass, or at the last pass, Pass stays where it is, but the state still
  // moves to reconnect.
  if (facts != nullptr && Pass < kLastPass) Pass += 1;
  State = state::reconnect;
  return {};
}

Status Session::ConfirmShutter() {
  const PassFacts* facts = FindPass(Pass);
  // Requires the shutter state and a pass whose facts ask for the shutter test, which is exactly
  // what ConfirmCamera set up.
  if (facts == nullptr || !facts->ShutterTest || State != state::shutter) {
    return failFault(FaultCode::state, "shutter confirmation unavailable");
  }
  Record("shutter-confirmed", "one green LED flash; user observation");
  Pass += 1;
  State = state::reconnect;
  return {};
}

int Session::FirstPass() const {
  // Reapply takes precedence over Recovery, and both take precedence over the photo's software.
  if (Reapply) return kLastPass;
  if (Recovery) return kFirstPass;
  if (!Eligible(Photo)) return kFirstPass;
  auto pass = StartingPass(Photo.Software);
  // A software release that StartingPass does not recognise starts from the first pass.
  return pass ? *pass : kFirstPass;
}

int Session::TotalPasses() const { return kNothingLeft - FirstPass(); }

int Session::DisplayPass() const {
  const int first = FirstPass();
  // Gives the 1-based position of Pass counted from FirstPass: with a first pass of 2 and Pass 3,
  // the result is 2. It returns 0 when FirstPass is kNothingLeft.
  return first == kNothingLeft ? 0 : Pass - first + 1;
}

qm::UpdateProgress Session::UpdateProgress() const {
  const int total = TotalPasses();
  // There is nothing to show when the photo is not eligible or no pass is left.
  if (!Eligible(Photo) || total <= 0) return {};
  if (State == state::complete) return {total, total, total, std::string(kLatestRelease)};
  const int first = FirstPass();
  int p = Pass;
  // A finished pass that a photo has yet to confirm is still the current one.
  const PassFacts* done = FindPass(Completed);
  // Example: first pass 1, Pass already 3, Completed 2 with facts that require photo confirmation,
  // and VerifiedPass 1. Then p is 2, so current is 2 and completed is 1.
  if (done != nullptr && done->ConfirmedByPhoto && Completed >= first && Completed > VerifiedPass) p = Completed;
  // Clamping keeps a Pass beyond the last pass, or before the first, within the range 1 to total.
  const int current = std::clamp(p - first + 1, 1, total);
  return {current, current - 1, total, std::string(PassRelease(p))};
}

std::vector<WrittenFile> FilesWritten(const std::vector<Event>& events) {
  std::vector<WrittenFile> out;
  // Passes are added in kPasses order, and each pass is added once no matter how many verified
  // events name it.
  for (const auto& pass : kPasses) {
    const bool verified =
        std::ranges::any_of(events, [&](const Event& e) { return e.Kind == "verified" && e.Pass == pass.Pass; });
    if (!verified) continue;
    const auto rows = Manifest().subspan(pass.FirstRow, pass.Rows);
    const std::size_t first = out.size();
    for (const auto& row : rows) out.push_back({pass.Pass, std::string(row.Name), std::string(row.SHA256)});
    // Only this pass's rows are sorted, so the output stays grouped by pass, with names in byte
    // order within each pass.
    std::sort(out.begin() + static_cast<std::ptrdiff_t>(first), out.end(),
              [](const WrittenFile& a, const WrittenFile& b) { return a.Name < b.Name; });
  }
  return out;
}

Result<std::string> Session::Report(const ReportProblem& problem) const {
  // Working on a copy leaves this session unchanged.
  Session copy = *this;
  // Always a list, so that a reader never has to tell null from empty.
  std::vector<Event> redacted;
  if (Events) {
    redacted.reserve(Events->size());
    // Each event keeps its time, kind, pass and release; only the detail is dropped.
    for (const auto& e : *Events) redacted.push_back(Event{e.Time, e.Kind, {}, e.Pass, e.Release});
  }
  // FilesWritten reads only each event's kind and pass, so the stripped list yields the same
  // files.
  const auto written = FilesWritten(redacted);
  copy.Events = std::move(redacted);
  // The report names the build that writes it, not the build that started the session.
  copy.ToolVersion = std::string(kToolVersion);
  copy.ToolBuildDate = std::string(kBuildDate);
  // Only the photo's file name is kept; its directories are removed.
  copy.Photo.Path = std::string(LastPathElement(copy.Photo.Path));
  copy.TargetID = "[redacted]";
  // An empty CheckedPhoto stays empty, so the report still shows that no photo was checked.
  if (!copy.CheckedPhoto.empty()) copy.CheckedPhoto = "[redacted]";
  return EncodeReport(copy, written, problem);
}

}  // namespace qm
