// Read-only file trees addressed by slash-separated paths ("firmware/latest/FW_K7Q2.bin").
// The real trees are packed into the executable; tests use MemoryTree.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace qm {

// Immutable bytes shared by every copy; either static (packed) or owned.
class Blob {
 public:
  Blob() = default;
  static Blob Static(std::span<const std::uint8_t> bytes);
  static Blob Own(std::vector<std::uint8_t> bytes);
  static Blob Own(std::string_view text);

  std::span<const std::uint8_t> bytes() const { return view_; }
  std::string_view text() const { return {reinterpret_cast<const char*>(view_.data()), view_.size()}; }
  std::size_t size() const { return view_.size(); }

 private:
  std::shared_ptr<const std::vector<std::uint8_t>> owner_;
  std::span<const std::uint8_t> view_;
};

class AssetTree {
 public:
  virtual ~AssetTree() = default;
  // The whole file, or a system error "open <path>: file does not exist".
  virtual Result<Blob> read(std::string_view path) const = 0;
  // Every file path in the tree, sorted.
  virtual std::vector<std::string> paths() const = 0;
};

// The error a tree returns for a missing path.
Error MissingAsset(std::string_view path);

// A tree held in memory, for tests and for building variants of a tree.
class MemoryTree final : public AssetTree {
 public:
  MemoryTree() = default;
  explicit MemoryTree(const AssetTree& copy_of);
  void put(std::string path, Blob data) { files_[std::move(path)] = std::move(data); }
  void put(std::string path, std::string_view text) { files_[std::move(path)] = Blob::Own(text); }
  void remove(const std::string& path) { files_.erase(path); }
  Result<Blob> read(std::string_view path) const override;
  std::vector<std::string> paths() const override;

 private:
  std::map<std::string, Blob, std::less<>> files_;
};

}  // namespace qm
