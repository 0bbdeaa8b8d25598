// A stand-in lsblk that prints whatever the test last put in its output
// file, or fails the way lsblk does; and the tree lsblk prints for one card
// in a USB reader.
#pragma once

#include <sys/stat.h>

#include <fstream>
#include <string>

namespace qm::testing {

inline void writeText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// The card /dev/sdb1 (partition "aa-01", file system `uuid`) mounted at
// `mount`, on the reader /dev/sdb with the serial READER1.
inline std::string cardJson(const std::string& mount, const std::string& uuid) {
  return R"({"blockdevices":[{"name":"sdb","path":"/dev/sdb","type":"disk","tran":"usb","ro":false,
    "serial":"READER1","size":64000000000,"mountpoints":[null],"children":[
    {"name":"sdb1","path":"/dev/sdb1","type":"part","ro":false,"partuuid":"aa-01","uuid":")" +
         uuid + R"(","fstype":"vfat","fsver":"FAT32","label":"KV270","size":63000000000,"mountpoints":[")" + mount +
         R"("]}]}]})";
}

class FakeLsblk {
 public:
  explicit FakeLsblk(const std::string& dir) : dir_(dir) {
    writeText(exe(), "#!/bin/sh\ncat '" + dir + "/output'\nexit $(cat '" + dir + "/status')\n");
    ::chmod(exe().c_str(), 0755);
    prints("{\"blockdevices\":[]}", 0);
  }
  std::string exe() const { return dir_ + "/lsblk"; }
  void prints(const std::string& text, int status) const {
    writeText(dir_ + "/output", text);
    writeText(dir_ + "/status", std::to_string(status));
  }

 private:
  std::string dir_;
};

}  // namespace qm::testing
