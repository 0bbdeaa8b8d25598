/*
 * Answers the folder questions on POSIX systems from the environment and lstat.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "base/path.h"
#include "platform/folders.h"

namespace qm::platform {
namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

// Drops trailing slashes but keeps a lone "/": "/home/me//" becomes "/home/me".
std::string trimmed(std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

}  // namespace

Result<std::string> UserConfigDir() {
  // A relative XDG value is invalid by the base-directory rules and ignored.
  if (std::string xdg = env("XDG_CONFIG_HOME"); !xdg.empty() && xdg.front() == '/') return trimmed(xdg);
  if (std::string home = env("HOME"); !home.empty()) return JoinPath(trimmed(home), ".config");
  return fail(Error::plain("neither $XDG_CONFIG_HOME nor $HOME are defined"));
}

// TMPDIR is used as given apart from trailing slashes; only an unset or empty value falls back to
// /tmp.
std::string TempDir() {
  std::string dir = env("TMPDIR");
  return dir.empty() ? "/tmp" : trimmed(dir);
}

Status CheckPrivateFolder(const std::string& dir, std::string_view what) {
  struct stat st {};
  // lstat does not follow links, so a link to a folder is reported as a link and refused by the
  // folder test below.
  if (::lstat(dir.c_str(), &st) != 0) return fail(Error::fromErrno(errno, "lstat", dir));
  const auto named = [&](std::string_view why) {
    return fail(Error::plain(ErrorText(std::string(what) + " ").path(dir).add(" ").add(why)));
  };
  if (!S_ISDIR(st.st_mode)) return named("is not a folder");
  if (st.st_uid != ::geteuid()) return named("belongs to another user (uid " + std::to_string(st.st_uid) + ")");
  // Group or other write bits fail; the message shows the permission bits as four octal digits,
  // such as "1777" for a shared sticky folder.
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return named(std::string("may be written by other users (mode ") + mode + ")");
  }
  return {};
}

}  // namespace qm::platform
