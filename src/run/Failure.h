#pragma once
// Attempts whose failure the run reports but never lets escape.

#include <exception>
#include <optional>
#include <string>
#include <utility>

namespace tavrel {

// Runs action and gives the message of whatever it threw: the text of a std::exception,
// empty text for anything else; nothing when it returned normally.
template <typename Action>
std::optional<std::string> FailureOf(Action&& action) {
  try {
    std::forward<Action>(action)();
  } catch (const std::exception& error) {
    return std::string(error.what());
  } catch (...) {
    return std::string();
  }
  return std::nullopt;
}

}  // namespace tavrel
