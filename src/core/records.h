// The plain records every subsystem shares. They are values: copied freely,
// owning their texts. Their JSON forms keep the keys in field order.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "base/json_fwd.h"
#include "base/timefmt.h"

namespace qm {

// One card volume as a storage reports it at one moment.
struct Target {
  std::string ID;
  std::string Path;
  std::string Label;
  std::string Device;
  std::string Parent;
  std::string FS;
  std::uint64_t Capacity = 0;
  std::uint64_t Available = 0;
  std::uint64_t Unit = 0;
  bool External = false;
  bool ReadOnly = false;
  bool operator==(const Target&) const = default;
};

// The identity one JPEG on the card carries.
struct Photo {
  std::string Path;
  std::string Make;
  std::string Model;
  std::string Software;
  std::string SHA256;
  std::int64_t Size = 0;
  bool operator==(const Photo&) const = default;
};

// One entry of the session journal. `Pass` is the pass it concerns (0 in a
// journal older than the field); `Release` is what a photo reported, for the
// events a photo decided, and empty for the others. Both stay in the report,
// which empties `Detail`, so that support can follow the passes.
struct Event {
  Timestamp Time{};
  std::string Kind;
  std::string Detail;
  int Pass = 0;
  std::string Release;
  bool operator==(const Event&) const = default;
};

// Where an update stands.
struct UpdateProgress {
  int Current = 0;
  int Completed = 0;
  int Total = 0;
  std::string Version;
  bool operator==(const UpdateProgress&) const = default;
};

Json to_json(const Target& t);
Json to_json(const Photo& p);
Json to_json(const Event& e);
Json to_json(const UpdateProgress& p);

}  // namespace qm
