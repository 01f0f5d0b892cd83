#pragma once
// An owned file descriptor and the guarded opening and reading of files below a root.
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kavro::local {

class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(int fd) : fd_(fd) {}
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  FileHandle(FileHandle&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileHandle& operator=(FileHandle&& other) noexcept;
  ~FileHandle();
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  void reset();

 private:
  int fd_ = -1;
};

// Reads from the current position until the end or until `limit` bytes have arrived. Fails only
// on a read error.
std::expected<std::string, int> read_up_to(int fd, std::size_t limit);

// The descriptor of the folder `root/relative-folder`, reached one name at a time from `root`
// without following any link. `names` are plain names. Fails with errno.
std::expected<FileHandle, int> open_folder_beneath(const std::string& root,
                                                   const std::vector<std::string_view>& names);

}  // namespace kavro::local
