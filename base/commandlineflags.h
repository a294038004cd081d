// Base-library flags: typed process-wide variables registered with Abseil's
// flag registry, so that Abseil's command-line parser, its usage output and the
// flag operations of this library (commandlineflags_sources.h, flag_listing.h)
// see them alongside Abseil's own flags.
//
// A base flag is a pair of plain variables of its type, the current value and
// the default, owned by the defining code, plus one static registration object:
//
//   QUARN_DEFINE_bool(logtostderr, true, "log messages go to stderr");
//   ...
//   if (FLAGS_logtostderr) ...
//
// and, in another file of the same namespace:
//
//   QUARN_DECLARE_bool(logtostderr);
//
// The six value types and their type names are "bool" (bool), "int32"
// (int32_t), "int64" (int64_t), "uint64" (uint64_t), "double" (double) and
// "string" (std::string). Their text forms are Abseil's flag parsers and
// printers.
//
// Code reads the current-value variable directly. Setting a flag from text goes
// through Abseil (absl::CommandLineFlag::ParseFrom, or SetFlagValue and the
// flag files of commandlineflags_sources.h), which parses the text, runs the
// validator attached with RegisterValidateFunction and only then stores the
// value. absl::FlagSaver saves and restores base flags like Abseil's own.

#ifndef QUARN_BASE_COMMANDLINEFLAGS_H_
#define QUARN_BASE_COMMANDLINEFLAGS_H_

#include <cstdint>
#include <string>

#include "absl/flags/commandlineflag.h"
#include "absl/strings/string_view.h"

namespace quarn::base {

// Registers one base flag with Abseil's flag registry; construct one static
// object per flag in the defining file (the QUARN_DEFINE_* macros below do).
// The object keeps no state of its own.
//
// REQUIRES: `name`, `help` (may be null: empty help) and `filename` are texts
// that live as long as the process (they are not copied); `current_storage` and
// `default_storage` point to variables of the type named by `type_name` that
// already hold the default and live as long as the process.
//
// `type_name` is one of the six names above; when it contains a colon only the
// text after its last colon counts ("std::string" resolves to "string"). An
// unknown type name is logged as an ERROR and the name is still registered,
// with a value that has no text form (it can be neither printed nor parsed).
//
// A name that is already registered ends the process with exit code 1 (Abseil's
// registry reports the clash on standard error).
class RegisterBaseFlag {
 public:
  RegisterBaseFlag(const char* name, const char* type_name, const char* help,
                   const char* filename, void* current_storage,
                   void* default_storage);
};

// Attaches `validate_fn` to the base flag whose current-value variable is at
// `flag`. Every later setting of the flag from text calls the validator with
// the flag's name and the parsed candidate; a false answer refuses the value
// and leaves the flag unchanged. A null `validate_fn` removes the validator.
//
// Returns true when attached (also when the same function is attached again) or
// removed. Returns false, changing nothing, when no base flag uses that address
// (WARNING line; the address of the default-value variable is no flag address)
// or when a different validator is attached already (remove it first).
//
// Typical use, so that the validator is attached while the module loads:
//   static const bool vmodule_validator_registered =
//       RegisterValidateFunction(&FLAGS_vmodule, &ValidateVmodule);
bool RegisterValidateFunction(const bool* flag,
                              bool (*validate_fn)(const char*, bool));
bool RegisterValidateFunction(const int32_t* flag,
                              bool (*validate_fn)(const char*, int32_t));
bool RegisterValidateFunction(const int64_t* flag,
                              bool (*validate_fn)(const char*, int64_t));
bool RegisterValidateFunction(const uint64_t* flag,
                              bool (*validate_fn)(const char*, uint64_t));
bool RegisterValidateFunction(const double* flag,
                              bool (*validate_fn)(const char*, double));
bool RegisterValidateFunction(const std::string* flag,
                              bool (*validate_fn)(const char*,
                                                  const std::string&));

// Retires `name` in Abseil's registry as a flag of type T (one of the six value
// types): the command-line parser then accepts and ignores it. `name` must live
// as long as the process.
template <typename T>
void RetireBaseFlag(const char* name);

// The description of one flag, base or Abseil.
struct CommandLineFlagInfo {
  std::string name;
  // The base type name; empty for an Abseil flag.
  std::string type;
  std::string help;
  std::string current_value;
  std::string default_value;
  // The defining file as the usage configuration in force normalizes it.
  std::string file;
  bool has_validator = false;
  // The flag was never modified (neither set nor written directly).
  bool is_default = true;
  // The current-value variable of a base flag; null for an Abseil flag.
  const void* value_address = nullptr;
};

// Fills `info` from `flag`. A base flag whose variable was written directly
// (its current value differs from its default though it was never set) is
// marked modified first, so `is_default` is false for it from then on.
// REQUIRES: `flag` is not retired.
void FillFlagInfo(absl::CommandLineFlag& flag, CommandLineFlagInfo* info);

// Fills `info` for the flag named `name` and returns true; returns false,
// leaving `info` untouched, when the name is empty, unknown or retired.
bool FindFlagInfo(absl::string_view name, CommandLineFlagInfo* info);

// As FindFlagInfo, but an empty, unknown or retired name is a FATAL error:
// "Flag '<name>' does not exist", and the process ends.
CommandLineFlagInfo FlagInfoOrDie(absl::string_view name);

// Whether the named flag was set from the command line by Abseil's parser;
// false for an unknown or retired name.
bool FlagSpecifiedOnCommandLine(absl::string_view name);

namespace internal {

// Untyped validator; RegisterValidateFunction's overloads forward to
// RegisterValidateFunctionUntyped.
using AnyValidateFn = void (*)();
bool RegisterValidateFunctionUntyped(const void* flag_address,
                                     AnyValidateFn validate_fn);
void RetireBaseFlagOfType(const char* name, const char* type_name);

template <typename T>
struct BaseFlagTypeName;
template <>
struct BaseFlagTypeName<bool> {
  static constexpr const char* kName = "bool";
};
template <>
struct BaseFlagTypeName<int32_t> {
  static constexpr const char* kName = "int32";
};
template <>
struct BaseFlagTypeName<int64_t> {
  static constexpr const char* kName = "int64";
};
template <>
struct BaseFlagTypeName<uint64_t> {
  static constexpr const char* kName = "uint64";
};
template <>
struct BaseFlagTypeName<double> {
  static constexpr const char* kName = "double";
};
template <>
struct BaseFlagTypeName<std::string> {
  static constexpr const char* kName = "string";
};

}  // namespace internal

template <typename T>
void RetireBaseFlag(const char* name) {
  internal::RetireBaseFlagOfType(name, internal::BaseFlagTypeName<T>::kName);
}

}  // namespace quarn::base

// Defines the base flag `name` with its two variables FLAGS_<name> (current)
// and a private default copy, both initialised from one evaluation of `value`,
// and registers it with the file that expands the macro. The variable is made
// visible in the enclosing namespace; QUARN_DECLARE_<type> in the same
// namespace declares it elsewhere.
#define QUARN_BASE_FLAG_DEFINE_(cpp_type, type_name, name, value, help) \
  namespace quarn_base_flag_##name {                                    \
    cpp_type FLAGS_##name = value;                                      \
    static cpp_type FLAGS_default_##name = FLAGS_##name;                \
    static const ::quarn::base::RegisterBaseFlag register_##name(       \
        #name, type_name, help, __FILE__, &FLAGS_##name,                \
        &FLAGS_default_##name);                                         \
  }                                                                     \
  using quarn_base_flag_##name::FLAGS_##name

#define QUARN_BASE_FLAG_DECLARE_(cpp_type, name) \
  namespace quarn_base_flag_##name {             \
    extern cpp_type FLAGS_##name;                \
  }                                              \
  using quarn_base_flag_##name::FLAGS_##name

#define QUARN_DEFINE_bool(name, value, help) \
  QUARN_BASE_FLAG_DEFINE_(bool, "bool", name, value, help)
#define QUARN_DEFINE_int32(name, value, help) \
  QUARN_BASE_FLAG_DEFINE_(int32_t, "int32", name, value, help)
#define QUARN_DEFINE_int64(name, value, help) \
  QUARN_BASE_FLAG_DEFINE_(int64_t, "int64", name, value, help)
#define QUARN_DEFINE_uint64(name, value, help) \
  QUARN_BASE_FLAG_DEFINE_(uint64_t, "uint64", name, value, help)
#define QUARN_DEFINE_double(name, value, help) \
  QUARN_BASE_FLAG_DEFINE_(double, "double", name, value, help)
#define QUARN_DEFINE_string(name, value, help) \
  QUARN_BASE_FLAG_DEFINE_(std::string, "string", name, value, help)

#define QUARN_DECLARE_bool(name) QUARN_BASE_FLAG_DECLARE_(bool, name)
#define QUARN_DECLARE_int32(name) QUARN_BASE_FLAG_DECLARE_(int32_t, name)
#define QUARN_DECLARE_int64(name) QUARN_BASE_FLAG_DECLARE_(int64_t, name)
#define QUARN_DECLARE_uint64(name) QUARN_BASE_FLAG_DECLARE_(uint64_t, name)
#define QUARN_DECLARE_double(name) QUARN_BASE_FLAG_DECLARE_(double, name)
#define QUARN_DECLARE_string(name) QUARN_BASE_FLAG_DECLARE_(std::string, name)

#endif  // QUARN_BASE_COMMANDLINEFLAGS_H_
