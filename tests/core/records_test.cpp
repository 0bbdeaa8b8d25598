/*
 * Checks the JSON form of the record types. to_json must write each struct's keys in the order of
 * its fields, and numbers, booleans and timestamps must keep their JSON types.
 */
#include "core/records.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace qm {
namespace {

// Collects the keys in iteration order. The expected lists below are not sorted, so they match
// only if Json keeps keys in the order to_json added them.
std::vector<std::string> keys(const Json& j) {
  std::vector<std::string> out;
  for (auto it = j.begin(); it != j.end(); ++it) out.push_back(it.key());
  return out;
}

TEST(Records, JsonKeysFollowFieldOrder) {
  using V = std::vector<std::string>;
  EXPECT_EQ(keys(to_json(Target{})), (V{"ID", "Path", "Label", "Device", "Parent", "FS", "Capacity", "Available",
                                        "Unit", "External", "ReadOnly"}));
  EXPECT_EQ(keys(to_json(Photo{})), (V{"Path", "Make", "Model", "Software", "SHA256", "Size"}));
  EXPECT_EQ(keys(to_json(Event{})), (V{"Time", "Kind", "Detail", "Pass", "Release"}));
  EXPECT_EQ(keys(to_json(UpdateProgress{})), (V{"Current", "Completed", "Total", "Version"}));
}

TEST(Records, JsonValuesKeepTheirTypes) {
  // 1ULL << 40 is 1099511627776, which is beyond 32 bits, so the dump shows Capacity written whole
  // as a 64-bit integer.
  Target t{"id", "/media/x", "CARD", "sdb1", "sdb", "FAT32", 1ULL << 40, 123, 32768, true, false};
  EXPECT_EQ(to_json(t).dump(),
            R"({"ID":"id","Path":"/media/x","Label":"CARD","Device":"sdb1","Parent":"sdb","FS":"FAT32",)"
            R"("Capacity":1099511627776,"Available":123,"Unit":32768,"External":true,"ReadOnly":false})");
  // 86400 seconds after the epoch is exactly one day, so Time comes out as an RFC 3339 string in
  // UTC with no fractional second.
  Event e{Timestamp{std::chrono::seconds{86400}}, "release-confirmed", "pass 3 confirmed: camera reports V1.2.0", 3,
          "V1.2.0"};
  EXPECT_EQ(to_json(e).dump(), R"({"Time":"1970-01-02T00:00:00Z","Kind":"release-confirmed",)"
                               R"("Detail":"pass 3 confirmed: camera reports V1.2.0","Pass":3,"Release":"V1.2.0"})");
}

}  // namespace
}  // namespace qm
