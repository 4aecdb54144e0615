// A track as people name it on a command line or in an option: "all" or a number counted from 1.
#pragma once

#include <charconv>
#include <optional>
#include <string_view>

namespace runtime {

// 0 for "all", N for a whole number N of 1 or more; nothing for anything else.
inline std::optional<int> TrackNumberOf(std::string_view text) {
  if (text == "all") return 0;
  int number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || number < 1) {
    return std::nullopt;
  }
  return number;
}

}  // namespace runtime
