#pragma once

// A move-only callable wrapper (std::move_only_function arrives with C++23): commands for
// the session actor carry permits and completions, which cannot be copied.

#include <memory>
#include <utility>

namespace ombrel {

template <class Signature>
class UniqueFunction;

template <class R, class... Args>
class UniqueFunction<R(Args...)> {
 public:
  UniqueFunction() = default;
  template <class F>
  UniqueFunction(F fn)
      : impl_(std::make_unique<Impl<F>>(std::move(fn))) {}  // NOLINT: implicit by design

  R operator()(Args... args) { return impl_->call(std::forward<Args>(args)...); }
  explicit operator bool() const { return impl_ != nullptr; }

 private:
  struct Base {
    virtual ~Base() = default;
    virtual R call(Args... args) = 0;
  };
  template <class F>
  struct Impl final : Base {
    explicit Impl(F fn) : fn(std::move(fn)) {}
    R call(Args... args) override { return fn(std::forward<Args>(args)...); }
    F fn;
  };
  std::unique_ptr<Base> impl_;
};

}  // namespace ombrel
