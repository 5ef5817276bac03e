#pragma once
// A console host for the fuzzers: keys decoded from the fuzzer's bytes, output dropped.

#include <string>

#include "platform/console_host.h"
#include "terminal/key_decoder.h"

class FuzzConsoleHost : public ConsoleHost {
 public:
  explicit FuzzConsoleHost(std::string keys) : keys_(std::move(keys)) {}
  void show(ConsoleState& state) override { state.bellsPending = 0; }
  void writeStandardOutput(std::string_view) override {}
  void writeStandardError(std::string_view) override {}
  std::optional<Key> readKey() override {
    std::optional<DecodedKey> decoded = DecodeKey(keys_, false);
    if (!decoded) return std::nullopt;
    keys_.erase(0, decoded->length);
    return decoded->key;
  }
  std::optional<unsigned char> readStandardInputByte() override { return std::nullopt; }
  void discardTypedKeys() override {}
  bool breakTyped() override { return false; }
  void pauseBeforeKeyWait() override {}
  void waitForAnyKey() override {}
  void takeTerminalBack() override {}
  void restoreTerminal(const ConsoleState&) override {}

 private:
  std::string keys_;
};
