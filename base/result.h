#pragma once

// A small subset of std::expected (C++23), so that failure shows in signatures.
// Replace with `template <class T, class E> using Result = std::expected<T, E>;`
// once the toolchain builds with -std=c++23.

#include <cassert>
#include <functional>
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

  template <class U = T, class = std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                                  !std::is_same_v<std::decay_t<U>, Result> &&
                                                  !std::is_same_v<std::decay_t<U>, Unexpected<E>>>>
  Result(U&& value) : m_state(std::in_place_index<0>, std::forward<U>(value)) {}  // NOLINT
  template <class G>
  Result(Unexpected<G> error)  // NOLINT
      : m_state(std::in_place_index<1>, std::move(error).error()) {}

  bool has_value() const { return m_state.index() == 0; }

  T& value() & {
    assert(has_value());
    return std::get<0>(m_state);
  }
  const T& value() const& {
    assert(has_value());
    return std::get<0>(m_state);
  }
  T&& value() && {
    assert(has_value());
    return std::get<0>(std::move(m_state));
  }

  E& error() & {
    assert(!has_value());
    return std::get<1>(m_state);
  }
  const E& error() const& {
    assert(!has_value());
    return std::get<1>(m_state);
  }
  E&& error() && {
    assert(!has_value());
    return std::get<1>(std::move(m_state));
  }

  template <class U>
  T value_or(U&& fallback) const& {
    return has_value() ? value() : static_cast<T>(std::forward<U>(fallback));
  }

  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  // f(value) -> Result<U, E>; an error passes through unchanged.
  template <class F>
  auto and_then(F&& f) && {
    using Next = std::invoke_result_t<F, T&&>;
    if (has_value()) return std::invoke(std::forward<F>(f), std::move(*this).value());
    return Next(Unexpected<E>(std::move(*this).error()));
  }
  template <class F>
  auto and_then(F&& f) const& {
    using Next = std::invoke_result_t<F, const T&>;
    if (has_value()) return std::invoke(std::forward<F>(f), value());
    return Next(Unexpected<E>(error()));
  }
  // f(value) -> U: Result<U, E>.
  template <class F>
  auto transform(F&& f) && {
    using U = std::invoke_result_t<F, T&&>;
    if (!has_value()) return Result<U, E>(Unexpected<E>(std::move(*this).error()));
    if constexpr (std::is_void_v<U>) {
      std::invoke(std::forward<F>(f), std::move(*this).value());
      return Result<void, E>();
    } else {
      return Result<U, E>(std::invoke(std::forward<F>(f), std::move(*this).value()));
    }
  }
  // f(error) -> G: Result<T, G>.
  template <class F>
  auto transform_error(F&& f) && {
    using G = std::invoke_result_t<F, E&&>;
    if (has_value()) return Result<T, G>(std::move(*this).value());
    return Result<T, G>(Unexpected<G>(std::invoke(std::forward<F>(f), std::move(*this).error())));
  }
  template <class F>
  auto transform_error(F&& f) const& {
    using G = std::invoke_result_t<F, const E&>;
    if (has_value()) return Result<T, G>(value());
    return Result<T, G>(Unexpected<G>(std::invoke(std::forward<F>(f), error())));
  }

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
  E& error() & {
    assert(!has_value());
    return *m_error;
  }
  const E& error() const& {
    assert(!has_value());
    return *m_error;
  }
  E&& error() && {
    assert(!has_value());
    return std::move(*m_error);
  }

  // f() -> Result<U, E>; an error passes through unchanged.
  template <class F>
  auto and_then(F&& f) && {
    using Next = std::invoke_result_t<F>;
    if (has_value()) return std::invoke(std::forward<F>(f));
    return Next(Unexpected<E>(std::move(*this).error()));
  }
  template <class F>
  auto transform_error(F&& f) && {
    using G = std::invoke_result_t<F, E&&>;
    if (has_value()) return Result<void, G>();
    return Result<void, G>(Unexpected<G>(std::invoke(std::forward<F>(f), std::move(*this).error())));
  }

 private:
  std::optional<E> m_error;
};

namespace detail {
// What QUORVANE_TRY yields for a result: its value, or nothing for Result<void, E>.
template <class T, class E>
T take_value(Result<T, E>&& result) {
  return std::move(result).value();
}
template <class E>
void take_value(Result<void, E>&&) {}
}  // namespace detail

}  // namespace base

// Propagation: evaluates `expression` (a Result); on an error returns that error from the
// enclosing function (whose Result must take the same error type), otherwise yields the value.
//   auto url = QUORVANE_TRY(parse(text));
// A GNU statement expression (g++ and clang); __extension__ keeps -Wpedantic quiet about it.
#define QUORVANE_TRY(expression)                                         \
  __extension__({                                                        \
    auto quorvane_try_result = (expression);                             \
    if (!quorvane_try_result.has_value())                                \
      return ::base::Unexpected(std::move(quorvane_try_result).error()); \
    ::base::detail::take_value(std::move(quorvane_try_result));          \
  })
