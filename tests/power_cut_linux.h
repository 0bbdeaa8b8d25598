// A file system that loses power. Installed as the file layer's watcher, it
// follows every change the product makes in the folders it watches and
// keeps, beside what is there now, what would survive a cut:
//   - per file, its content as of its last sync (what was written since is
//     lost);
//   - per folder, its names as of its last sync (a name created, renamed or
//     removed since then is back as it was, with the durable content of the
//     file it named then).
// A folder watched as FAT (vfat) also keeps what that file system does with
// a renamed or new file: its directory entry is written with size 0, and
// gets the file's size only when the file itself is flushed under that
// name. Until then such a name that survives the cut holds an empty file.
// Its entries may also reach the device before any flush of the folder (the
// kernel writes them back when it likes): `Entries::early` takes every
// change of names as durable at once.
// Change number `cut_at` (counted from 0) and every later one are refused
// as if the device were gone; restore() then puts the watched folders back
// into the state a restart would find. Subfolders are not followed: a
// change in a folder that is not watched is reported as a problem.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/file_watch.h"

namespace qm::testing {

class PowerCut final : public FileWatcher {
 public:
  enum class Entries {
    journaling,  // a name points at the file's durable content once the folder is flushed
    vfat,        // the same, but a new or renamed name holds nothing until its file is flushed
    vfat_early,  // vfat whose names are durable at once, as a write-back of the folder may make them
    vfat_split,  // vfat whose entries lie in sectors of their own: a file's flush writes its entry
                 // under the name it has now, while the folder's other changes wait for its flush
  };

  // Changes from number `cut_at` on are refused; a negative one never cuts.
  explicit PowerCut(long cut_at = -1) : cut_at_(cut_at) {}
  ~PowerCut() override { WatchFileChanges(nullptr); }
  PowerCut(const PowerCut&) = delete;
  PowerCut& operator=(const PowerCut&) = delete;

  // Follows the plain files of `dir`, all taken as durable as they are now.
  void watch(const std::string& dir, Entries entries = Entries::journaling) {
    auto key = keyOfPath(dir);
    if (!key) return problem("cannot watch " + dir);
    Folder& f = folders_[*key];
    f.path = dir;
    f.entries = entries;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
      if (!e.is_regular_file(ignored_) || e.is_symlink(ignored_)) continue;
      const std::string name = e.path().filename().string();
      auto file_key = keyOfPath(e.path().string());
      if (!file_key) return problem("cannot watch " + e.path().string());
      const std::size_t id = newNode(*file_key);
      nodes_[id]->live = nodes_[id]->durable = nodes_[id]->kept = readWhole(e.path().string());
      f.live[name] = f.durable[name] = id;
    }
  }
  // The card acknowledges every write and keeps none made after watch():
  // a file read back from the device (FileChange::Kind::read_back) then
  // holds what was there before, zeros where it was never written.
  void loseWrites() { loses_writes_ = true; }
  void start() { WatchFileChanges(this); }
  void stop() { WatchFileChanges(nullptr); }

  long changes() const { return count_; }
  bool cut() const { return cut_; }
  const std::vector<std::string>& problems() const { return problems_; }

  // Puts every watched folder into its durable state: names as of the
  // folder's last sync, each with its file's content as of that file's
  // last sync. Files that already hold that are left as they are.
  void restore() {
    for (const auto& [key, f] : folders_) {
      for (const auto& e : std::filesystem::directory_iterator(f.path)) {
        if (e.is_directory(ignored_) && !e.is_symlink(ignored_)) continue;
        if (!f.durable.contains(e.path().filename().string())) std::filesystem::remove(e.path());
      }
      for (const auto& [name, id] : f.durable) {
        const std::string path = f.path + "/" + name;
        const std::string& want = f.sizeless.contains(name) ? kNothing : nodes_.at(id)->durable;
        std::error_code ec;
        if (std::filesystem::is_regular_file(path, ec) && readWhole(path) == want) continue;
        std::filesystem::remove(path, ec);
        std::ofstream(path, std::ios::binary) << want;
      }
    }
  }

  Status Before(const FileChange& c) override {
    if (cut_at_ >= 0 && count_ >= cut_at_) cut_ = true;
    if (cut_) return fail(Error::fromErrno(EIO, "write", "device (power cut)"));
    ++count_;
    if (c.kind == FileChange::Kind::read_back && loses_writes_) readFromDevice(c.file);
    return {};
  }

  void After(const FileChange& c) override {
    switch (c.kind) {
      case FileChange::Kind::create: return created(c);
      case FileChange::Kind::write: return written(c);
      case FileChange::Kind::sync: return synced(c);
      case FileChange::Kind::mode: return;  // permissions are not followed
      case FileChange::Kind::rename: return renamed(c);
      case FileChange::Kind::remove: return removed(c);
      case FileChange::Kind::mkdir: return problem("folder made: " + std::string(c.place.name));
      case FileChange::Kind::reserve: return;    // room set aside holds nothing yet
      case FileChange::Kind::read_back: return;  // see Before
    }
  }

 private:
  using Key = std::pair<dev_t, ino_t>;
  struct Node {
    Key key;
    std::string live, durable;
    std::string kept;           // what a card that loses writes holds of it
    bool entry_flushed = true;  // its directory entry has its size (FAT)
  };
  struct Folder {
    std::string path;
    Entries entries = Entries::journaling;
    std::map<std::string, std::size_t> live, durable;  // name -> node
    std::set<std::string> sizeless;                    // durable names whose entry still says size 0
  };
  static inline const std::string kNothing;

  bool fat(const Folder& f) const { return f.entries != Entries::journaling; }

  // The folder's names become durable as they are now.
  void folderFlushed(Folder& f) {
    f.durable = f.live;
    f.sizeless.clear();
    if (!fat(f)) return;
    for (const auto& [name, id] : f.live) {
      if (!nodes_[id]->entry_flushed) f.sizeless.insert(name);
    }
  }
  // After a change of names in `f`.
  void namesChanged(Folder& f, std::size_t id) {
    if (fat(f)) nodes_[id]->entry_flushed = false;
    if (f.entries == Entries::vfat_early) folderFlushed(f);
  }

  static std::string readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  static std::optional<Key> keyOf(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::nullopt;
    return Key{st.st_dev, st.st_ino};
  }
  static std::optional<Key> keyOfPath(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    return Key{st.st_dev, st.st_ino};
  }

  void problem(std::string what) { problems_.push_back(std::move(what)); }

  std::size_t newNode(Key key) {
    const std::size_t id = nodes_.size();
    nodes_.push_back(std::make_unique<Node>(Node{key, {}, {}, {}, true}));
    live_[key] = id;
    return id;
  }

  // The watched folder holding `p`, and the last element of its name.
  Folder* folderOf(const FilePlace& p, std::string* last) {
    const std::string name(p.name);
    const auto slash = name.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
    *last = slash == std::string::npos ? name : name.substr(slash + 1);
    const int base = p.folder == kNoFile ? AT_FDCWD : p.folder;
    const int fd = ::openat(base, dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      problem("cannot open the folder of " + name);
      return nullptr;
    }
    auto key = keyOf(fd);
    ::close(fd);
    auto it = key ? folders_.find(*key) : folders_.end();
    if (it == folders_.end()) {
      problem("change outside the watched folders: " + name);
      return nullptr;
    }
    return &it->second;
  }

  Node* nodeOf(int fd) {
    auto key = keyOf(fd);
    auto it = key ? live_.find(*key) : live_.end();
    if (it == live_.end()) return nullptr;
    return nodes_[it->second].get();
  }

  // `id` no longer has a name now; its number may be given to a new file.
  void unlinked(std::size_t id) {
    auto it = live_.find(nodes_[id]->key);
    if (it != live_.end() && it->second == id) live_.erase(it);
  }

  void created(const FileChange& c) {
    std::string last;
    Folder* f = folderOf(c.place, &last);
    auto key = keyOf(c.file);
    if (f == nullptr || !key) return;
    const std::size_t id = newNode(*key);
    f->live[last] = id;
    namesChanged(*f, id);
  }

  void written(const FileChange& c) {
    Node* n = nodeOf(c.file);
    if (n == nullptr) return;  // a file outside the watched folders
    const off_t end = ::lseek(c.file, 0, SEEK_CUR);
    if (end < 0 || static_cast<std::size_t>(end) < c.data.size()) return problem("write position unknown");
    const std::size_t at = static_cast<std::size_t>(end) - c.data.size();
    if (n->live.size() < at + c.data.size()) n->live.resize(at + c.data.size());
    n->live.replace(at, c.data.size(), c.data);
  }

  void synced(const FileChange& c) {
    struct stat st {};
    if (::fstat(c.file, &st) != 0) return problem("sync of an unknown file");
    if (S_ISDIR(st.st_mode)) {
      auto it = folders_.find(Key{st.st_dev, st.st_ino});
      if (it == folders_.end()) return problem("sync of a folder that is not watched");
      folderFlushed(it->second);
      return;
    }
    auto key = keyOf(c.file);
    auto it = key ? live_.find(*key) : live_.end();
    if (it == live_.end()) return;
    Node& n = *nodes_[it->second];
    n.durable = n.live;
    n.entry_flushed = true;
    for (auto& [folder_key, f] : folders_) {
      if (f.entries == Entries::vfat_split) entryWritten(f, it->second);
    }
    // The file's flush writes its size into the entry of the name it has
    // now; a name it had before keeps what its entry said.
    for (auto& [folder_key, f] : folders_) {
      for (const auto& [name, id] : f.live) {
        auto durable = f.durable.find(name);
        if (id == it->second && durable != f.durable.end() && durable->second == id) f.sizeless.erase(name);
      }
    }
  }

  // The entry of node `id` is written under each name it has now; a
  // durable name of another entry that still points at it shares its chain.
  void entryWritten(Folder& f, std::size_t id) {
    for (const auto& [name, live_id] : f.live) {
      if (live_id != id) continue;
      f.durable[name] = id;
      f.sizeless.erase(name);
      for (const auto& [other, durable_id] : f.durable) {
        if (other != name && durable_id == id) problem("two names on one chain of clusters: " + other + ", " + name);
      }
    }
  }

  // What a card that loses writes returns once the file is read from it.
  void readFromDevice(int fd) {
    Node* n = nodeOf(fd);
    struct stat st {};
    if (n == nullptr || ::fstat(fd, &st) != 0) return problem("read-back of an unknown file");
    std::string held = n->kept;
    held.resize(static_cast<std::size_t>(st.st_size), '\0');
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    const int out = ::open(self.c_str(), O_WRONLY | O_CLOEXEC);
    if (out < 0) return problem("cannot reopen a file read back");
    if (::pwrite(out, held.data(), held.size(), 0) != static_cast<ssize_t>(held.size())) problem("read-back");
    ::close(out);
  }

  void renamed(const FileChange& c) {
    std::string from, to;
    Folder* a = folderOf(c.place, &from);
    Folder* b = folderOf(c.to, &to);
    if (a == nullptr || b == nullptr) return;
    auto moving = a->live.find(from);
    if (moving == a->live.end()) return problem("rename of a file not followed: " + from);
    const std::size_t id = moving->second;
    a->live.erase(moving);
    if (auto old = b->live.find(to); old != b->live.end() && old->second != id) unlinked(old->second);
    b->live[to] = id;
    if (a != b) namesChanged(*a, id);
    namesChanged(*b, id);
  }

  void removed(const FileChange& c) {
    std::string last;
    Folder* f = folderOf(c.place, &last);
    if (f == nullptr) return;
    auto it = f->live.find(last);
    if (it == f->live.end()) return problem("removal of a file not followed: " + last);
    const std::size_t id = it->second;
    unlinked(id);
    f->live.erase(it);
    if (f->entries == Entries::vfat_early) folderFlushed(*f);
  }

  long cut_at_;
  bool loses_writes_ = false;
  long count_ = 0;
  bool cut_ = false;
  std::vector<std::unique_ptr<Node>> nodes_;
  std::map<Key, std::size_t> live_;  // file identity -> node, for files that have a name now
  std::map<Key, Folder> folders_;
  std::vector<std::string> problems_;
  std::error_code ignored_;
};

}  // namespace qm::testing
