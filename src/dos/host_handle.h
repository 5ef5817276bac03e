/*
 * A move-only owner of one host descriptor: whichever Handle holds it last closes it, and -1 marks
 * one that holds nothing.
 */
#pragma once
// A host handle, closed when it goes.

#include <unistd.h>

namespace dos {

class Handle {
 public:
  Handle() = default;
  explicit Handle(int value) : value_(value) {}
  Handle(Handle&& other) noexcept : value_(other.release()) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      reset();
      value_ = other.release();
    }
    return *this;
  }
  ~Handle() { reset(); }
  int get() const { return value_; }
  explicit operator bool() const { return value_ >= 0; }
  // The caller must close what this returns; the destructor no longer will.
  int release() {
    int value = value_;
    value_ = -1;
    return value;
  }
  void reset() {
    if (value_ >= 0) ::close(value_);
    value_ = -1;
  }

 private:
  int value_ = -1;
};

}  // namespace dos
