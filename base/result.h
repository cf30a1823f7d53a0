// A value or the error text that the page (or a native caller) will see.
// Expected failures travel as Result; internal faults are exceptions or aborts.
// Where a caller must tell errors apart, the error is a kind of Error that
// says which (JsonError: base/json.h); it passes on as a plain Error.
#pragma once

#include <concepts>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace nimbo {

struct Error {
  std::string text;
};

template <class T, class E = Error>
class [[nodiscard]] Result {
  using State = std::variant<T, E>;

 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit on purpose
  Result(E error) : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT
  // A result whose error is a kind of this one's: `Result<Json> read = parse_json(text);`
  template <class F>
    requires(std::derived_from<F, E> && !std::same_as<F, E>)
  Result(Result<T, F> other)  // NOLINT: implicit on purpose
      : state_(other.ok() ? State(std::in_place_index<0>, std::move(other).value())
                          : State(std::in_place_index<1>, other.failure())) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }

  const std::string& error() const { return std::get<1>(state_).text; }
  // The error alone, to pass on as another Result's: `if (!path) return path.failure();`
  E failure() const { return std::get<1>(state_); }

 private:
  State state_;
};

// Result<void>: success carries nothing.
struct Unit {};
using Status = Result<Unit>;
inline Status ok_status() { return Unit{}; }

inline Error make_error(std::string text) { return Error{std::move(text)}; }

}  // namespace nimbo
