#pragma once
// A console host for the fuzzers: keys decoded from the fuzzer's bytes, output dropped.

#include <string>

#include "platform/console_backend.h"
#include "terminal/key_decoder.h"

class FuzzConsoleHost : public terminal::ConsoleHost {
 public:
  using Key = terminal::Key;

  explicit FuzzConsoleHost(std::string keys) : keys_(std::move(keys)) {}
  std::optional<Key> readKey() override {
    std::optional<terminal::DecodedKey> decoded = terminal::DecodeKey(keys_, false);
    if (!decoded) return std::nullopt;
    keys_.erase(0, decoded->length);
    return decoded->key;
  }

 private:
  std::string keys_;
};
