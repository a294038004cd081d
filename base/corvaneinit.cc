/*
 * Keeps a registry of named initialization steps grouped by a type string and runs them with their
 * declared dependencies first. Each CorvaneInitializer registers itself from its constructor.
 * DeclareDependency records that one name must run before another, creating entries for names that
 * may not be constructed yet. RunInitializersOfType and RequireModuleInitialized take the registry
 * mutex, wait until no other thread is running that type, and run steps recursively, releasing the
 * mutex only around each step's function. A per-type depth count and running thread let the same
 * thread re-enter a type from inside a step while other threads wait.
 */
#include "base/corvaneinit.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "absl/synchronization/mutex.h"
#include "base/check.h"
#include "base/init_corvane.h"
#include "base/logging.h"
#include "base/vlog_is_on.h"

namespace quarn::base {
namespace {

// One entry per name. Only Register sets initializer_obj_constructed, so a name that appears only
// in dependency declarations cannot be run.
struct InitializerData {
  // Null until the step's object is known.
  CorvaneInitializer* initializer_obj = nullptr;
  std::set<std::string> dependencies;
  bool initializer_obj_constructed = false;
};

// depth_ counts the nested runs of running_thread_. has_executed_ turns on with the first step run
// and is used only for the too-late error.
struct TypeData {
  std::map<std::string, InitializerData> initializer_by_name_;
  CorvaneInitializer* current_ = nullptr;
  bool has_executed_ = false;
  int32_t depth_ = 0;
  std::thread::id running_thread_;
};

// Never destroyed: static objects may register or run steps while the
// program's other statics are created or destroyed.
absl::Mutex& RegistryMutex() {
  static absl::Mutex* const mu = new absl::Mutex;
  return *mu;
}

}  // namespace

// The registry's tables; every member is guarded by RegistryMutex().
class InitializerRegistry {
 public:
  static InitializerRegistry& Get() {
    // Heap-allocated and never deleted, for the same reason as the mutex.
    static InitializerRegistry* const registry = new InitializerRegistry;
    return *registry;
  }

  void Register(CorvaneInitializer* init) {
    absl::MutexLock lock(&RegistryMutex());
    TypeData& type_data = types_[init->type_];
    InitializerData* idata =
        &FindOrCreateInitializerData(type_data, init->type_, init->name_, init);
    // FindOrCreateInitializerData already stops a second object with the same name, so this check
    // catches one object being registered twice.
    CHECK(!idata->initializer_obj_constructed)
        << ": Multiple occurrences of initializer '" << init->name_ << "'";
    idata->initializer_obj_constructed = true;
  }

  void DeclareDependency(const std::string& type, const std::string& name,
                         CorvaneInitializer* init, const std::string& dep_name,
                         CorvaneInitializer* dep) {
    absl::MutexLock lock(&RegistryMutex());
    TypeData& type_data = types_[type];
    InitializerData& idata =
        FindOrCreateInitializerData(type_data, type, name, init);
    // A repeated dependency declaration is only logged; the set keeps one copy.
    if (!idata.dependencies.insert(dep_name).second) {
      LOG(ERROR) << "Repeated dependency declaration to run '" << dep_name
                 << "' before '" << name << "'";
    }
    // Creates the dependency's entry, storing its object if one was given, so that
    // RunInitializer's lookup of the name succeeds.
    FindOrCreateInitializerData(type_data, type, dep_name, dep);
  }

  void RunInitializersOfType(const std::string& type) {
    absl::MutexLock lock(&RegistryMutex());
    auto it = types_.find(type);
    if (it == types_.end()) return;
    TypeData& type_data = it->second;
    // Raises depth_; the decrement at the end of this method balances it.
    WaitForType(type_data);
    // Names are collected first: a step's function may register more steps
    // of this type while the mutex is released.
    std::set<std::string> names;
    for (const auto& entry : type_data.initializer_by_name_) {
      names.insert(entry.first);
    }
    // The mutex is released inside each step's function. Names registered meanwhile are not in the
    // set and do not run in this pass.
    for (const std::string& name : names) {
      // Entries are never erased, so operator[] finds the existing entry.
      RunInitializer(type_data, type, name,
                     type_data.initializer_by_name_[name].initializer_obj);
    }
    // Once depth_ falls to 0, Await lets a waiting thread enter this type.
    --type_data.depth_;
  }

  void RequireInitializer(CorvaneInitializer* init) {
    absl::MutexLock lock(&RegistryMutex());
    TypeData& type_data = types_[init->type_];
    WaitForType(type_data);
    if (type_data.current_ != nullptr) {
      VLOG(4) << "Requiring     " << init->type_ << ":" << init->name_
              << " from " << init->type_ << ":" << type_data.current_->name_;
    } else {
      VLOG(4) << "Requiring     " << init->type_ << ":" << init->name_;
    }
    RunInitializer(type_data, init->type_, init->name_, init);
    --type_data.depth_;
  }

  void GetRunningModules(std::multiset<std::string>* names) {
    absl::MutexLock lock(&RegistryMutex());
    *names = running_modules_;
  }

  // done_ is read under the mutex because RunInitializer writes it under the mutex.
  bool IsDone(const CorvaneInitializer* init) {
    absl::MutexLock lock(&RegistryMutex());
    return init->done_;
  }

 private:
  InitializerData& FindOrCreateInitializerData(TypeData& type_data,
                                               const std::string& type,
                                               const std::string& name,
                                               CorvaneInitializer* init) {
    // Only logs; the entry is still created.
    if (type_data.has_executed_) {
      LOG(ERROR) << "Registering initializer '" << name
                 << "' too late: some initializers of type '" << type
                 << "' have executed";
    }
    InitializerData* idata = &type_data.initializer_by_name_[name];
    if (init != nullptr) {
      // Two different objects under one name is fatal. A null object never replaces one already
      // stored.
      if (idata->initializer_obj != nullptr) {
        CHECK_EQ(idata->initializer_obj, init)
            << "There is more than one initializer with name '" << name << "'";
      }
      idata->initializer_obj = init;
    }
    return *idata;
  }

  // Waits until no other thread runs this type, then enters the run.
  void WaitForType(TypeData& type_data) {
    struct WaitArg {
      TypeData* type_data;
      std::thread::id self;
    };
    WaitArg arg{&type_data, std::this_thread::get_id()};
    // Await releases the mutex while waiting. It proceeds when no one runs this type or when this
    // thread already does, as with a step's function requiring another step of its own type.
    RegistryMutex().Await(absl::Condition(
        +[](WaitArg* a) {
          return a->type_data->depth_ == 0 ||
                 a->type_data->running_thread_ == a->self;
        },
        &arg));
    // The first entry claims the type; nested entries only deepen the count.
    if (type_data.depth_ == 0) type_data.running_thread_ = arg.self;
    ++type_data.depth_;
  }

  // Runs one step with its dependencies; called with the mutex held. `init`
  // is the entry's object (null when the name is known only as a dependency).
  void RunInitializer(TypeData& type_data, const std::string& type,
                      const std::string& name, CorvaneInitializer* init) {
    if (init != nullptr) {
      // is_active_ stays set while a step runs, so reaching it again is a cycle. If A depends on B
      // and B on A, running A marks it active, runs B, B reaches A again, and this check fires.
      CHECK(!init->is_active_)
          << ": Cycle involving initializer '" << name << "'of type " << type;
    }
    // Named as in the checks below: their condition is the text an operator
    // searches the log for.
    auto& initializer_by_name_ = type_data.initializer_by_name_;
    auto it = initializer_by_name_.find(name);
    // This also stops a null object (a name known only as a dependency):
    // only the constructor marks an entry, and it stores its object there.
    CHECK(it != initializer_by_name_.end() &&
          it->second.initializer_obj_constructed)
        << ": Wow! We've managed to attempt to run initializer '" << name
        << "' of type " << type << " before it has been registered via "
        << "its global CorvaneInitializer object constructor execution.";
    if (init == nullptr) init = it->second.initializer_obj;  // not null now
    // Finished steps are skipped, so each function runs at most once.
    if (init->done_) return;

    VLOG(4) << "Initializing  " << type << ":" << name;
    init->is_active_ = true;
    const auto start = std::chrono::steady_clock::now();
    CorvaneInitializer* const previous = type_data.current_;
    type_data.has_executed_ = true;
    type_data.current_ = init;

    // A copy: running a dependency may add entries to the table.
    const std::set<std::string> dependencies = it->second.dependencies;
    for (const std::string& dependency : dependencies) {
      VLOG(4) << "Dependency on " << type << ":" << dependency << " from "
              << type << ":" << name;
      auto dep_init = initializer_by_name_.find(dependency);
      // Every dependency name has an entry, created when DeclareDependency recorded it.
      CHECK(dep_init != initializer_by_name_.end());
      RunInitializer(type_data, type, dependency,
                     dep_init->second.initializer_obj);
    }

    const bool is_module = type == "module";
    if (is_module) running_modules_.insert(name);
    // Unlocked so the function can call back into the registry, for example to require another
    // step or ask done(), without deadlocking. Other threads may queue on this type meanwhile.
    RegistryMutex().Unlock();
    init->function_();
    RegistryMutex().Lock();
    if (is_module) running_modules_.erase(name);

    type_data.current_ = previous;
    init->done_ = true;
    init->is_active_ = false;

    const int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - start)
                           .count();
    // A step over 100 ms logs at verbosity 0 once flags are parsed, and at 4 otherwise; a 150 ms
    // step logs at 0.
    const int verbosity = ms > 100 && CommandLineFlagsParsed() ? 0 : 4;
    VLOG(verbosity) << "Finished      " << type << ":" << name << " in "
                    << static_cast<double>(ms) << " ms";
  }

  // Type entries are created on first mention and never erased.
  std::map<std::string, TypeData> types_;
  // Names of module steps whose functions are executing at this moment.
  std::multiset<std::string> running_modules_;
};

CorvaneInitializer::CorvaneInitializer(const char* type, const char* name,
                                       Function function)
    : type_(type), name_(name), function_(function) {
  // Global objects register here as they are constructed, before any step runs.
  InitializerRegistry::Get().Register(this);
}

bool CorvaneInitializer::done() const {
  // Goes through the registry so done_ is read under the mutex.
  return InitializerRegistry::Get().IsDone(this);
}

void DeclareDependency(const char* type, const char* name,
                       CorvaneInitializer* initializer,
                       const char* dependency_name,
                       CorvaneInitializer* dependency) {
  InitializerRegistry::Get().DeclareDependency(type, name, initializer,
                                               dependency_name, dependency);
}

void RunInitializersOfType(const char* type) {
  InitializerRegistry::Get().RunInitializersOfType(type);
}

void RequireModuleInitialized(CorvaneInitializer* initializer) {
  InitializerRegistry::Get().RequireInitializer(initializer);
}

void GetRunningModuleInitializers(std::multiset<std::string>* names) {
  InitializerRegistry::Get().GetRunningModules(names);
}

}  // namespace quarn::base
