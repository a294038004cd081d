// The closure machinery behind posted work.
//
// A `Closure` is the unit of all deferred work: a copyable function object with
// no arguments and no result. The internal pieces below build closures whose
// copies share one heap-allocated invoker holding the bound values:
//
//   std::function<void()> closure = internal::MakeFunction<void()>(
//       &Run, state, location, callable);  // every call runs Run(state, ...)
//
// `ConditionalCallback` wraps a callable with a cancel flag that its owner
// shares:
//
//   auto cancelled = std::make_shared<bool>(false);
//   PostTask(executor, location,
//            ConditionalCallback<Closure>(cancelled, work));
//   *cancelled = true;  // the posted closure now runs nothing
//
// An empty function object fails only when it is called, with
// std::bad_function_call; nothing here catches it.
#ifndef QUARN_CLIENT_BASE_CLOSURE_H_
#define QUARN_CLIENT_BASE_CLOSURE_H_

#include <cstddef>
#include <functional>
#include <memory>
#include <tuple>
#include <utility>

namespace quarn {

using Closure = std::function<void()>;

// Runs `callback` only while the shared flag is false. The flag is only read.
template <typename F>
class ConditionalCallback {
 public:
  ConditionalCallback(std::shared_ptr<bool> cancelled, F callback)
      : cancelled_(std::move(cancelled)), callback_(std::move(callback)) {}

  void operator()() {
    if (!*cancelled_) callback_();
  }

 private:
  std::shared_ptr<bool> cancelled_;
  F callback_;
};

namespace internal {

template <typename Sig>
class FunctionInvoker;

// Something that can be invoked with the arguments of `Sig` (void() or
// void(bool)).
template <typename... A>
class FunctionInvoker<void(A...)> {
 public:
  virtual ~FunctionInvoker() = default;
  virtual void Invoke(A... args) = 0;
};

template <typename Sig, typename Fn, typename... Args>
class FunctionInvokerImpl;

// Calls the function pointer `fn` with the bound values, each passed as an
// lvalue, followed by the call's own arguments. The bound values are never
// consumed (a parameter taken by value receives a fresh copy), so the invoker
// can run again.
template <typename Fn, typename... Args, typename... A>
class FunctionInvokerImpl<void(A...), Fn, Args...>
    : public FunctionInvoker<void(A...)> {
 public:
  explicit FunctionInvokerImpl(Fn fn, Args... args)
      : fn_(fn), bound_(std::move(args)...) {}

  void Invoke(A... args) override {
    std::apply([&](Args&... bound) { fn_(bound..., std::forward<A>(args)...); },
               bound_);
  }

 private:
  Fn fn_;
  std::tuple<Args...> bound_;
};

template <typename Sig, typename Ptr, typename Method, typename... Bound>
class MethodInvokerImpl;

// Calls `method` on `object` (a shared reference that keeps it alive) with the
// bound values followed by the call's own arguments.
template <typename Ptr, typename Method, typename... Bound, typename... A>
class MethodInvokerImpl<void(A...), Ptr, Method, Bound...>
    : public FunctionInvoker<void(A...)> {
 public:
  MethodInvokerImpl(Method method, Ptr object, Bound... bound)
      : method_(method),
        object_(std::move(object)),
        bound_(std::move(bound)...) {}

  void Invoke(A... args) override {
    InvokeWith(std::index_sequence_for<Bound...>(), std::forward<A>(args)...);
  }

 private:
  template <size_t... I>
  void InvokeWith(std::index_sequence<I...>, A... args) {
    std::invoke(method_, *object_, std::get<I>(bound_)...,
                std::forward<A>(args)...);
  }

  Method method_;
  Ptr object_;
  std::tuple<Bound...> bound_;
};

// Shared ownership of one invoker. Converts to a copyable std::function whose
// copies all share that invoker; the invoker and its bound values go with the
// last copy.
template <typename Sig>
class Function;

template <typename... A>
class Function<void(A...)> {
 public:
  explicit Function(std::shared_ptr<FunctionInvoker<void(A...)>> invoker)
      : invoker_(std::move(invoker)) {}

  operator std::function<void(A...)>() const {  // NOLINT: meant to convert
    return [invoker = invoker_](A... args) {
      invoker->Invoke(std::forward<A>(args)...);
    };
  }

 private:
  std::shared_ptr<FunctionInvoker<void(A...)>> invoker_;
};

// A std::function of signature `Sig` whose every call runs `fn` with `args`
// bound in front of the call's own arguments. The invoker and its reference
// count share one allocation.
template <typename Sig, typename Fn, typename... Args>
std::function<Sig> MakeFunction(Fn fn, Args... args) {
  return Function<Sig>(std::make_shared<FunctionInvokerImpl<Sig, Fn, Args...>>(
      fn, std::move(args)...));
}

}  // namespace internal
}  // namespace quarn

#endif  // QUARN_CLIENT_BASE_CLOSURE_H_
