#pragma once

// A small subset of std::expected (C++23), so that failure shows in signatures.
// Replace with `template <class T, class E> using Result = std::expected<T, E>;`
// once the toolchain builds with -std=c++23.

#include <cassert>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace base {

template <class E>
class Unexpected {
 public:
  explicit Unexpected(E error) : m_error(std::move(error)) {}
  E& error() & { return m_error; }
  E&& error() && { return std::move(m_error); }
  const E& error() const& { return m_error; }

 private:
  E m_error;
};

template <class E>
Unexpected(E) -> Unexpected<E>;

template <class T, class E>
class [[nodiscard]] Result {
 public:
  using value_type = T;
  using error_type = E;

  template <class U = T,
            class = std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                     !std::is_same_v<std::decay_t<U>, Result> &&
                                     !std::is_same_v<std::decay_t<U>, Unexpected<E>>>>
  Result(U&& value) : m_state(std::in_place_index<0>, std::forward<U>(value)) {}  // NOLINT
  template <class G>
  Result(Unexpected<G> error)  // NOLINT
      : m_state(std::in_place_index<1>, std::move(error).error()) {}

  bool has_value() const { return m_state.index() == 0; }

  T& value() & { assert(has_value()); return std::get<0>(m_state); }
  const T& value() const& { assert(has_value()); return std::get<0>(m_state); }
  T&& value() && { assert(has_value()); return std::get<0>(std::move(m_state)); }

  E& error() & { assert(!has_value()); return std::get<1>(m_state); }
  const E& error() const& { assert(!has_value()); return std::get<1>(m_state); }
  E&& error() && { assert(!has_value()); return std::get<1>(std::move(m_state)); }

  template <class U>
  T value_or(U&& fallback) const& {
    return has_value() ? value() : static_cast<T>(std::forward<U>(fallback));
  }

  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

 private:
  std::variant<T, E> m_state;
};

// Result<void, E>: success carries nothing.
template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  using value_type = void;
  using error_type = E;

  Result() = default;
  template <class G>
  Result(Unexpected<G> error) : m_error(std::move(error).error()) {}  // NOLINT

  bool has_value() const { return !m_error.has_value(); }
  void value() const { assert(has_value()); }
  E& error() & { assert(!has_value()); return *m_error; }
  const E& error() const& { assert(!has_value()); return *m_error; }
  E&& error() && { assert(!has_value()); return std::move(*m_error); }

 private:
  std::optional<E> m_error;
};

}  // namespace base
