#pragma once

#include <utility>

namespace checksum_submit {

// An open file descriptor, closed when its owner goes; -1 owns nothing.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd();

  int get() const {
    return fd_;
  }
  bool valid() const {
    return fd_ >= 0;
  }

 private:
  int fd_ = -1;
};

}  // namespace checksum_submit
