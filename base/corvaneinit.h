// Named start-up steps. Code anywhere in the program declares a step with a
// static CorvaneInitializer of a type (a group such as "module"), a name and a
// function; the start-up routine (init_corvane.h) later runs every step of a
// type once, in name order, each after the steps it depends on.
//
//   REGISTER_MODULE_INITIALIZER(my_cache, { LoadCacheIndex(); });
//
//   // elsewhere, at global scope, to run it early on demand:
//   DECLARE_MODULE_INITIALIZER(my_cache);
//   ... REQUIRE_MODULE_INITIALIZED(my_cache);
//
// A step runs at most once. A step registered after some step of its type has
// started is recorded but logged as too late. Programming errors end the
// process with a FATAL check: two objects with one type and name, one object
// constructed twice, a cycle among dependencies, running a step whose object
// has not been constructed yet, a dependency on a name that has no step.
//
// Thread-safety: registration, dependency declarations and runs may happen on
// any thread; one registry mutex guards every table. Runs of one type are
// confined to one thread at a time: a second thread waits until the first
// thread's outermost run of that type has finished, while the running thread
// may nest runs. A step's function runs without the mutex, so it may register,
// require or run other steps.

#ifndef QUARN_BASE_CORVANEINIT_H_
#define QUARN_BASE_CORVANEINIT_H_

#include <set>
#include <string>

namespace quarn::base {

class CorvaneInitializer {
 public:
  using Function = void (*)();

  // Registers the step. REQUIRES: `type` and `name` not null; the object has
  // static storage duration (the registry keeps its address for good).
  CorvaneInitializer(const char* type, const char* name, Function function);

  CorvaneInitializer(const CorvaneInitializer&) = delete;
  CorvaneInitializer& operator=(const CorvaneInitializer&) = delete;

  const std::string& type() const { return type_; }
  const std::string& name() const { return name_; }
  // Whether the step has completed.
  bool done() const;

 private:
  friend class InitializerRegistry;

  std::string type_;
  std::string name_;
  Function function_;
  bool done_ = false;       // guarded by the registry mutex
  bool is_active_ = false;  // running: set before its dependencies run
};

// Declares that the step `name` (object `initializer`) of `type` runs after
// the step `dependency_name` (object `dependency`) of the same type. Either
// object may still be unconstructed (its static constructor may run later) but
// must be the one that registers that name; null when not known here. A
// repeated declaration is logged as an ERROR and adds nothing.
void DeclareDependency(const char* type, const char* name,
                       CorvaneInitializer* initializer,
                       const char* dependency_name,
                       CorvaneInitializer* dependency);

// Runs every step of `type` not yet done, in name order, dependencies first.
// An unknown type does nothing.
void RunInitializersOfType(const char* type);

// Runs `initializer` (with its dependencies) now, unless already done.
void RequireModuleInitialized(CorvaneInitializer* initializer);

// Replaces `*names` with the names of the "module" steps whose functions are
// running now (on any thread).
void GetRunningModuleInitializers(std::multiset<std::string>* names);

}  // namespace quarn::base

// Defines the step `name` of `type` running `body`, at global scope only.
#define REGISTER_CORVANE_INITIALIZER(type, name, body)                        \
  namespace quarn_corvane_init {                                              \
  static void type##_##name##_function() { body; }                            \
  ::quarn::base::CorvaneInitializer type##_##name(#type, #name,               \
                                                  &type##_##name##_function); \
  }
#define REGISTER_MODULE_INITIALIZER(name, body) \
  REGISTER_CORVANE_INITIALIZER(module, name, body)

// Declares a "module" step defined in another file, at global scope only.
#define DECLARE_MODULE_INITIALIZER(name)                  \
  namespace quarn_corvane_init {                          \
  extern ::quarn::base::CorvaneInitializer module_##name; \
  }

#define REQUIRE_MODULE_INITIALIZED(name) \
  ::quarn::base::RequireModuleInitialized(&::quarn_corvane_init::module_##name)

#endif  // QUARN_BASE_CORVANEINIT_H_
