#pragma once
// A real folder tree in /tmp for one test, removed afterwards.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace kavro::local::testing {

class TempTree {
 public:
  TempTree() {
    char pattern[] = "/tmp/kavro-local-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp");
    root_ = std::filesystem::canonical(pattern).string();
  }
  ~TempTree() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::string& root() const { return root_; }
  std::string path(const std::string& relative) const { return root_ + "/" + relative; }
  // The tree's root for an empty `relative`, else its path.
  std::string under(const std::string& relative) const { return relative.empty() ? root_ : path(relative); }

  // Writes a file, creating its folders.
  void write(const std::string& relative, const std::string& bytes) const {
    const std::filesystem::path target = path(relative);
    std::filesystem::create_directories(target.parent_path());
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  void mkdir(const std::string& relative) const { std::filesystem::create_directories(path(relative)); }
  void symlink(const std::string& target, const std::string& relative) const {
    if (::symlink(target.c_str(), path(relative).c_str()) != 0) throw std::runtime_error("symlink");
  }
  void hardlink(const std::string& existing, const std::string& relative) const {
    if (::link(path(existing).c_str(), path(relative).c_str()) != 0) throw std::runtime_error("link");
  }
  std::string read(const std::string& relative) const {
    std::ifstream in(path(relative), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool exists(const std::string& relative) const {
    struct stat info {};
    return ::lstat(path(relative).c_str(), &info) == 0;
  }

 private:
  std::string root_;
};

}  // namespace kavro::local::testing
