// The real registry reader and `installed()` against the system's registry
// (Wine's, in a throwaway prefix). Each test writes "pv" values into the
// runtime's client key and removes every key it created. On a machine where
// the runtime is registered the tests skip rather than touch its key.
#include "base/win32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "printers.h"
#include "webviewcheck/registry.h"
#include "webviewcheck/webviewcheck.h"

namespace qm::webviewcheck {
namespace {

using win::WidenLossy;

constexpr Place kCu32{Hive::currentUser, View::bits32};
constexpr Place kCu64{Hive::currentUser, View::bits64};
constexpr Place kLm32{Hive::localMachine, View::bits32};
constexpr Place kLm64{Hive::localMachine, View::bits64};

HKEY rootOf(Place place) { return place.hive == Hive::currentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE; }
REGSAM viewOf(Place place) { return place.view == View::bits32 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY; }

bool keyExists(Place place, const std::wstring& path) {
  HKEY key = nullptr;
  if (::RegOpenKeyExW(rootOf(place), path.c_str(), 0, KEY_QUERY_VALUE | viewOf(place), &key) != ERROR_SUCCESS) {
    return false;
  }
  ::RegCloseKey(key);
  return true;
}

bool keyExists(Place place) { return keyExists(place, WidenLossy(kClientKey)); }

// "Software", "Software\Microsoft", ... up to the client key itself.
std::vector<std::wstring> keyPath() {
  const std::wstring path = WidenLossy(kClientKey);
  std::vector<std::wstring> prefixes;
  for (std::size_t end = 0; end != std::wstring::npos;) {
    end = path.find(L'\\', end + 1);
    prefixes.push_back(path.substr(0, end));
  }
  return prefixes;
}

// Which keys along the path exist, in every place.
std::vector<bool> keysPresent() {
  std::vector<bool> present;
  for (const Place& place : kPlaces) {
    for (const std::wstring& prefix : keyPath()) present.push_back(keyExists(place, prefix));
  }
  return present;
}

// Creating keys under HKEY_LOCAL_MACHINE takes an elevated process on Windows.
bool machineWritable() {
  for (const REGSAM view : {REGSAM{KEY_WOW64_32KEY}, REGSAM{KEY_WOW64_64KEY}}) {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software", 0, KEY_CREATE_SUB_KEY | view, &key) != ERROR_SUCCESS) {
      return false;
    }
    ::RegCloseKey(key);
  }
  return true;
}

// A REG_SZ value's bytes: the UTF-16 text, with its terminator unless told not.
std::vector<BYTE> sz(std::wstring_view text, bool terminated = true) {
  std::vector<BYTE> bytes((text.size() + (terminated ? 1 : 0)) * sizeof(wchar_t), 0);
  std::memcpy(bytes.data(), text.data(), text.size() * sizeof(wchar_t));
  return bytes;
}

// One value written into the client key in one place. Creates the key path
// one component at a time so that it knows which keys it made, and deletes
// exactly those, deepest first, when it goes.
class Written {
 public:
  Written(Place place, DWORD type, const std::vector<BYTE>& data, const wchar_t* name = L"pv") : place_(place) {
    const std::vector<std::wstring> path = keyPath();
    for (const std::wstring& prefix : path) {
      HKEY key = nullptr;
      DWORD disposition = 0;
      const LSTATUS made = ::RegCreateKeyExW(rootOf(place), prefix.c_str(), 0, nullptr, 0,
                                             KEY_SET_VALUE | viewOf(place), nullptr, &key, &disposition);
      if (made != ERROR_SUCCESS) {
        ADD_FAILURE() << "RegCreateKeyExW " << win::Narrow(prefix) << ": " << made;
        return;
      }
      if (disposition == REG_CREATED_NEW_KEY) created_.push_back(prefix);
      if (&prefix == &path.back()) {
        const LSTATUS set = ::RegSetValueExW(key, name, 0, type, data.data(), static_cast<DWORD>(data.size()));
        if (set != ERROR_SUCCESS) ADD_FAILURE() << "RegSetValueExW: " << set;
      }
      ::RegCloseKey(key);
    }
  }
  ~Written() {
    for (auto it = created_.rbegin(); it != created_.rend(); ++it) {
      const LSTATUS gone = ::RegDeleteKeyExW(rootOf(place_), it->c_str(), viewOf(place_), 0);
      if (gone != ERROR_SUCCESS) ADD_FAILURE() << "RegDeleteKeyExW " << win::Narrow(*it) << ": " << gone;
    }
  }
  Written(const Written&) = delete;
  Written& operator=(const Written&) = delete;

 private:
  Place place_;
  std::vector<std::wstring> created_;
};

class Registry : public testing::Test {
 protected:
  void SetUp() override {
    for (const Place& place : kPlaces) {
      if (keyExists(place)) GTEST_SKIP() << "the runtime's client key exists here; it is left alone";
    }
    if (!machineWritable()) GTEST_SKIP() << "HKEY_LOCAL_MACHINE is not writable by this process";
    before_ = keysPresent();
  }
  void TearDown() override {
    // Every test removes exactly the keys it made: the next starts clean.
    if (IsSkipped()) return;
    EXPECT_EQ(keysPresent(), before_);
  }

  static Reading missing() { return std::unexpected(Unreadable::missing); }
  static Reading notString() { return std::unexpected(Unreadable::notString); }
  // What the reader sees in all four places, in kPlaces order.
  static std::vector<Reading> readAll() {
    std::vector<Reading> all;
    for (const Place& place : kPlaces) all.push_back(readRegistry(place));
    return all;
  }

 private:
  std::vector<bool> before_;
};

TEST_F(Registry, NothingRegisteredIsNotInstalled) {
  EXPECT_EQ(readAll(), std::vector<Reading>(4, missing()));
  EXPECT_FALSE(installed());
  EXPECT_FALSE(realSystem().installed());
}

// HKLM\Software has separate 32-bit and 64-bit views; HKCU\Software is one
// key seen by both.
TEST_F(Registry, EachPlaceAloneIsFound) {
  const struct {
    Place place;
    std::vector<Reading> seen;
  } cases[] = {
      {kCu32, {"1.2.3.4", "1.2.3.4", missing(), missing()}},
      {kCu64, {"1.2.3.4", "1.2.3.4", missing(), missing()}},
      {kLm32, {missing(), missing(), "1.2.3.4", missing()}},
      {kLm64, {missing(), missing(), missing(), "1.2.3.4"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.place));
    Written value(c.place, REG_SZ, sz(L"1.2.3.4"));
    EXPECT_EQ(readAll(), c.seen);
    EXPECT_TRUE(installed());
  }
}

TEST_F(Registry, ValidOnlyInHklm64IsFoundPastInvalidOnes) {
  Written user(kCu64, REG_SZ, sz(L"0.0.0.0"));
  Written machine32(kLm32, REG_SZ, sz(L"1.2.3"));
  {
    Written machine64(kLm64, REG_SZ, sz(L"0.0.0.0"));
    EXPECT_FALSE(installed()) << "four zeros or a short version everywhere";
  }
  Written machine64(kLm64, REG_SZ, sz(L"130.0.2849.80"));
  EXPECT_EQ(readRegistry(kLm64), Reading("130.0.2849.80"));
  EXPECT_TRUE(installed());
}

TEST_F(Registry, ValuesOfOtherTypesAreNotStrings) {
  const DWORD one = 1;
  const unsigned long long big = 1;
  std::vector<BYTE> dword(sizeof one), qword(sizeof big);
  std::memcpy(dword.data(), &one, sizeof one);
  std::memcpy(qword.data(), &big, sizeof big);
  const struct {
    const char* name;
    DWORD type;
    std::vector<BYTE> data;
  } cases[] = {
      {"REG_DWORD", REG_DWORD, dword},
      {"REG_QWORD", REG_QWORD, qword},
      {"REG_EXPAND_SZ", REG_EXPAND_SZ, sz(L"1.2.3.4")},
      {"REG_MULTI_SZ", REG_MULTI_SZ, sz(std::wstring_view(L"1.2.3.4\0", 8))},
      {"REG_BINARY holding the text", REG_BINARY, sz(L"1.2.3.4")},
      {"REG_NONE", REG_NONE, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Written value(kLm32, c.type, c.data);
    EXPECT_EQ(readRegistry(kLm32), notString());
    EXPECT_FALSE(installed());
    Written valid(kLm64, REG_SZ, sz(L"1.2.3.4"));
    EXPECT_TRUE(installed()) << "a value of another type only moves on to the next place";
  }
}

TEST_F(Registry, StringValuesAreReadUpToTheirTerminator) {
  const std::wstring longText = L"1.2.3.4" + std::wstring(3000, L' ');
  const struct {
    const char* name;
    std::vector<BYTE> data;
    Reading want;
  } cases[] = {
      {"terminated", sz(L"1.2.3.4"), "1.2.3.4"},
      {"without terminator", sz(L"1.2.3.4", false), "1.2.3.4"},
      {"odd byte count",
       [] {
         auto b = sz(L"1.2.3.4", false);
         b.push_back(0x35);
         return b;
       }(),
       "1.2.3.4"},
      {"text after a terminator",
       sz(std::wstring_view(L"1.2.3.4\0"
                            L"9.9.9.9",
                            15)),
       "1.2.3.4"},
      {"empty", {}, ""},
      {"longer than a small buffer", sz(longText), win::Narrow(longText)},
      {"non-ASCII", sz(L"1.2.3.\xFF14"), "1.2.3.\xef\xbc\x94"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Written value(kCu64, REG_SZ, c.data);
    EXPECT_EQ(readRegistry(kCu64), c.want);
  }
}

TEST_F(Registry, KeyWithoutTheValueIsMissing) {
  Written other(kLm64, REG_SZ, sz(L"1.2.3.4"), L"version");
  EXPECT_TRUE(keyExists(kLm64));
  EXPECT_EQ(readRegistry(kLm64), missing());
  EXPECT_FALSE(installed());
}

}  // namespace
}  // namespace qm::webviewcheck
