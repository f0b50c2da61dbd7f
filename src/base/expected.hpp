/*
 * Holds either a value or an error. Unexpected wraps an error so that building an Expected from it
 * picks the error case, and unexpected() deduces the wrapped type. Expected<T, E> keeps both cases
 * in one std::variant, index 0 for the value and 1 for the error; the void specialisation keeps
 * only an optional error. Reading the case that is not held aborts instead of throwing.
 */
#pragma once

// A small stand-in for C++23's std::expected: a value or an error, never both.
// Errors are values in this code base; nothing is thrown across a boundary.

#include <cstdlib>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace ombrel {

template <class E>
class Unexpected {
 public:
  explicit Unexpected(E error) : error_(std::move(error)) {}
  E& error() & { return error_; }
  E&& error() && { return std::move(error_); }

 private:
  E error_;
};

template <class E>
Unexpected<std::decay_t<E>> unexpected(E&& error) {
  return Unexpected<std::decay_t<E>>(std::forward<E>(error));
}

template <class T, class E>
class [[nodiscard]] Expected {
 public:
  using value_type = T;
  using error_type = E;

  Expected(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  // Takes anything T can be built from, such as a const char* for a std::string value; Expected
  // itself and T are excluded so that this does not compete with the copy, move and T
  // constructors.
  template <class U, class = std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                              !std::is_same_v<std::decay_t<U>, Expected> &&
                                              !std::is_same_v<std::decay_t<U>, T>>>
  Expected(U&& value) : state_(std::in_place_index<0>, T(std::forward<U>(value))) {}  // NOLINT
  // Accepts an Unexpected of any error type E can be built from, e.g. Unexpected<const char*> into
  // a std::string error.
  template <class G>
  Expected(Unexpected<G> error)  // NOLINT: implicit by design
      : state_(std::in_place_index<1>, E(std::move(error).error())) {}

  bool has_value() const { return state_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T& value() & { return checked_value(); }
  // The const overloads reuse the non-const checked helper through const_cast; the helper only
  // reads the index and returns a reference.
  const T& value() const& { return const_cast<Expected*>(this)->checked_value(); }
  T&& value() && { return std::move(checked_value()); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  E& error() & { return checked_error(); }
  const E& error() const& { return const_cast<Expected*>(this)->checked_error(); }
  E&& error() && { return std::move(checked_error()); }

 private:
  T& checked_value() {
    if (state_.index() != 0) std::abort();
    return std::get<0>(state_);
  }
  E& checked_error() {
    if (state_.index() != 1) std::abort();
    return std::get<1>(state_);
  }

  std::variant<T, E> state_;
};

template <class E>
class [[nodiscard]] Expected<void, E> {
 public:
  using value_type = void;
  using error_type = E;

  Expected() = default;
  template <class G>
  Expected(Unexpected<G> error) : error_(E(std::move(error).error())) {}  // NOLINT

  bool has_value() const { return !error_.has_value(); }
  explicit operator bool() const { return has_value(); }
  void value() const {
    if (error_) std::abort();
  }

  E& error() & { return checked_error(); }
  const E& error() const& { return const_cast<Expected*>(this)->checked_error(); }
  E&& error() && { return std::move(checked_error()); }

 private:
  E& checked_error() {
    if (!error_) std::abort();
    return *error_;
  }

  std::optional<E> error_;
};

}  // namespace ombrel
