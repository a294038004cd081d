/*
 * Adapts base flags, which are pairs of plain variables owned by the defining code, to Abseil's
 * flag registry. CommandLineV1Flag does no typed work itself: each flag holds a ValueOps table of
 * function pointers for its value type, chosen by type name, and a placeholder table when the name
 * is unknown. RegisterBaseFlag creates the flag object, registers it with Abseil, and records it
 * in FlagAddressTable so that validators can later be attached by the address of the current-value
 * variable. Setting a flag from text parses into a heap candidate, runs the validator, and only
 * then copies into the variable, all under the flag's mutex. SaveState and RestoreState serve
 * absl::FlagSaver, and the info functions describe both base flags and Abseil flags.
 */
#include "base/commandlineflags.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "absl/base/internal/fast_type_id.h"
#include "absl/base/internal/raw_logging.h"
#include "absl/flags/internal/commandlineflag.h"
#include "absl/flags/internal/private_handle_accessor.h"
#include "absl/flags/internal/registry.h"
#include "absl/flags/marshalling.h"
#include "absl/flags/reflection.h"
#include "absl/flags/usage_config.h"
#include "absl/strings/str_cat.h"
#include "absl/synchronization/mutex.h"
#include "base/commandlineflags_internal.h"
#include "base/logging.h"

namespace quarn::base {
namespace internal {
namespace {

using absl::flags_internal::FlagFastTypeId;
using absl::flags_internal::FlagSettingMode;
using absl::flags_internal::FlagStateInterface;
using absl::flags_internal::ValueSource;

// The value of a flag registered with an unknown type name: one byte that has
// no text form.
struct PlaceholderValue {
  // The content is never compared, because EqualValues is specialised to return true for this
  // type.
  char byte = 0;
};

// Parses into a fresh local, so `dst` is written only when parsing succeeds and a failed parse
// leaves the candidate as it was.
template <typename T>
bool ParseValue(absl::string_view text, void* dst, std::string* error) {
  T value{};
  if (!absl::ParseFlag(text, &value, error)) return false;
  *static_cast<T*>(dst) = std::move(value);
  return true;
}

// The text is Abseil's unparsed form, which CheckDefaultValueParsingRoundtrip requires ParseValue
// to accept again.
template <typename T>
std::string PrintValue(const void* src) {
  return absl::UnparseFlag(*static_cast<const T*>(src));
}

// The caller owns the returned heap object and must free it through the same table's destroy,
// which is DeleteValue of the same T.
template <typename T>
void* CloneValue(const void* src) {
  return new T(*static_cast<const T*>(src));
}

template <typename T>
void DeleteValue(void* value) {
  delete static_cast<T*>(value);
}

template <typename T>
void CopyValue(const void* src, void* dst) {
  *static_cast<T*>(dst) = *static_cast<const T*>(src);
}

// `dst` must be uninitialised storage sized and aligned for T; nothing already in it is destroyed
// first.
template <typename T>
void ConstructValue(const void* src, void* dst) {
  new (dst) T(*static_cast<const T*>(src));
}

template <typename T>
bool EqualValues(const void* a, const void* b) {
  return *static_cast<const T*>(a) == *static_cast<const T*>(b);
}

// Always equal, so MarkModifiedIfChanged never marks a flag of unknown type as modified.
template <>
bool EqualValues<PlaceholderValue>(const void*, const void*) {
  return true;
}

// Calls a validator of the flag's type with the candidate value.
template <typename T>
bool CallValidator(AnyValidateFn fn, const char* name, const void* value) {
  using Arg =
      std::conditional_t<std::is_same_v<T, std::string>, const std::string&, T>;
  // The cast restores the signature that the matching RegisterValidateFunction overload took:
  // strings by const reference, the other five types by value.
  auto typed = reinterpret_cast<bool (*)(const char*, Arg)>(fn);
  return typed(name, *static_cast<const T*>(value));
}

// The initializers follow the field order of ValueOps; reordering either one mismatches the
// pointers.
template <typename T>
constexpr ValueOps MakeOps(const char* type_name) {
  return ValueOps{type_name,       absl::base_internal::FastTypeId<T>(),
                  &CloneValue<T>,  &DeleteValue<T>,
                  &CopyValue<T>,   &ConstructValue<T>,
                  &EqualValues<T>, &ParseValue<T>,
                  &PrintValue<T>,  &CallValidator<T>};
}

// FindValueOps searches these entries by name; the names must match BaseFlagTypeName and the
// QUARN_DEFINE_* macros.
constexpr ValueOps kTypeOps[] = {
    MakeOps<bool>("bool"),     MakeOps<int32_t>("int32"),
    MakeOps<int64_t>("int64"), MakeOps<uint64_t>("uint64"),
    MakeOps<double>("double"), MakeOps<std::string>("string"),
};

// With an empty type_name, FillFlagInfo reports no type. With null parse and print, the value
// prints as empty text and every setting from text fails with "has no text form". This entry is
// not in kTypeOps, so FindValueOps never returns it.
constexpr ValueOps kPlaceholderOps = {
    "",
    absl::base_internal::FastTypeId<PlaceholderValue>(),
    &CloneValue<PlaceholderValue>,
    &DeleteValue<PlaceholderValue>,
    &CopyValue<PlaceholderValue>,
    &ConstructValue<PlaceholderValue>,
    &EqualValues<PlaceholderValue>,
    nullptr,
    nullptr,
    nullptr};

// The table from a flag's current-value address to its flag object.
class FlagAddressTable {
 public:
  // Created on first use, so registration objects in any file reach it regardless of static
  // initialization order; it is never destroyed.
  static FlagAddressTable& Get() {
    static FlagAddressTable* const table = new FlagAddressTable;
    return *table;
  }

  void Add(CommandLineV1Flag* flag) {
    absl::MutexLock lock(&mu_);
    std::vector<CommandLineV1Flag*>& bucket =
        buckets_[BucketOf(flag->current_address())];
    // Grows the capacity by about a quarter. For example, size 4 at capacity 4 gives
    // 1.25*4+0.5=5.5, which becomes 5; size 0 gives 0, raised to 1; size 1 gives 1.75, which
    // becomes 1, raised to 2.
    if (bucket.size() == bucket.capacity()) {
      // Grow by a quarter, at least by one.
      size_t len = bucket.size();
      size_t grown = static_cast<size_t>(1.25 * static_cast<double>(len) + 0.5);
      bucket.reserve(grown > len + 1 ? grown : len + 1);
    }
    // Duplicate addresses are not rejected; Find returns the earliest one.
    bucket.push_back(flag);
  }

  // The first flag registered with `address` as its current value, or null.
  CommandLineV1Flag* Find(const void* address) {
    absl::MutexLock lock(&mu_);
    for (CommandLineV1Flag* flag : buckets_[BucketOf(address)]) {
      if (flag->current_address() == address) return flag;
    }
    return nullptr;
  }

 private:
  static constexpr size_t kBuckets = 163;

  // Uses the low 32 bits of the address modulo 163. For example, address 0x1000 (4096) falls in
  // bucket 4096 % 163 = 21.
  static size_t BucketOf(const void* address) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address)) %
           kBuckets;
  }

  absl::Mutex mu_;
  std::vector<CommandLineV1Flag*> buckets_[kBuckets];
};

// A saved state of one base flag, for absl::FlagSaver.
class V1FlagState : public FlagStateInterface {
 public:
  // Takes ownership of the two clones `current` and `default_value` and frees them in the
  // destructor with the same ops.
  V1FlagState(CommandLineV1Flag* flag, const ValueOps* ops, void* current,
              void* default_value, bool modified, bool on_command_line)
      : flag_(flag),
        ops_(ops),
        current_(current),
        default_(default_value),
        modified_(modified),
        on_command_line_(on_command_line) {}
  ~V1FlagState() override {
    ops_->destroy(current_);
    ops_->destroy(default_);
  }

  // Copies rather than hands over the saved values, so they stay valid and Restore can run again
  // until the state is destroyed.
  void Restore() const override {
    flag_->RestoreState(current_, default_, modified_, on_command_line_);
  }

 private:
  CommandLineV1Flag* flag_;
  const ValueOps* ops_;
  void* current_;
  void* default_;
  bool modified_;
  bool on_command_line_;
};

}  // namespace

// Only the text after the last colon counts: "std::string" becomes "string". An unknown or empty
// name returns null, because no entry has an empty name.
const ValueOps* FindValueOps(absl::string_view type_name) {
  size_t colon = type_name.rfind(':');
  if (colon != absl::string_view::npos) type_name.remove_prefix(colon + 1);
  for (const ValueOps& ops : kTypeOps) {
    if (type_name == ops.type_name) return &ops;
  }
  return nullptr;
}

// A null help becomes "" and null ops become the placeholder, so every later method may
// dereference ops_ without checking it.
CommandLineV1Flag::CommandLineV1Flag(const char* name, const char* help,
                                     const char* filename, const ValueOps* ops,
                                     void* current, void* default_value)
    : name_(name),
      help_(help != nullptr ? help : ""),
      filename_(filename),
      ops_(ops != nullptr ? ops : &kPlaceholderOps),
      current_(current),
      default_(default_value) {}

absl::string_view CommandLineV1Flag::Name() const { return name_; }

std::string CommandLineV1Flag::Filename() const {
  return absl::flags_internal::GetUsageConfig().normalize_filename(filename_);
}

std::string CommandLineV1Flag::Help() const { return help_; }

// Flags of unknown type have no printer and report an empty default.
std::string CommandLineV1Flag::DefaultValue() const {
  absl::MutexLock lock(&mu_);
  return ops_->print != nullptr ? ops_->print(default_) : std::string();
}

std::string CommandLineV1Flag::CurrentValue() const {
  absl::MutexLock lock(&mu_);
  return ops_->print != nullptr ? ops_->print(current_) : std::string();
}

bool CommandLineV1Flag::HasValidator() const {
  absl::MutexLock lock(&mu_);
  return validator_ != nullptr;
}

// The cases are: the same pointer, including null replacing null, succeeds without change; null
// clears the validator; a non-null value is stored only while none is set; a different non-null
// value is refused with a warning.
bool CommandLineV1Flag::SetValidator(AnyValidateFn validator) {
  absl::MutexLock lock(&mu_);
  if (validator == validator_) return true;
  if (validator != nullptr && validator_ != nullptr) {
    ABSL_RAW_LOG(WARNING,
                 "Ignoring SetValidator() for flag '%s': validate-fn already "
                 "registered",
                 name_);
    return false;
  }
  validator_ = validator;
  return true;
}

// Detects direct writes to the FLAGS_ variable. For example, with default 10, code that wrote
// FLAGS_x = 11 makes equal false, so modified_ becomes true and stays true even after 10 is
// written back; only RestoreState clears it.
bool CommandLineV1Flag::MarkModifiedIfChanged() {
  absl::MutexLock lock(&mu_);
  if (!modified_ && !ops_->equal(current_, default_)) modified_ = true;
  return modified_;
}

// Runs under mu_, which TryParse's caller holds. A validator that calls a locking method of the
// same flag would block, since absl::Mutex is not reentrant.
bool CommandLineV1Flag::InvokeValidator(const void* value) const {
  if (validator_ == nullptr) return true;
  if (ops_->validate == nullptr) {
    ABSL_RAW_LOG(FATAL,
                 "Flag '%s' of encapsulated type should not have a validator",
                 name_);
  }
  return ops_->validate(validator_, name_, value);
}

// Parses `text` into a new value and runs the validator on it; null (with
// `error` set) when either refuses. Called with the flag's lock held.
void* CommandLineV1Flag::TryParse(absl::string_view text,
                                  std::string& error) const {
  if (ops_->parse == nullptr) {
    error = absl::StrCat("Flag '", name_, "' has no text form");
    return nullptr;
  }
  // Cloning the default gives a constructed T of the right type to parse into; ValueOps has no
  // operation that creates an empty value.
  void* candidate = ops_->clone(default_);
  std::string parse_error;
  if (!ops_->parse(text, candidate, &parse_error)) {
    error =
        absl::StrCat("Illegal value '", text, "' specified for flag '", name_,
                     "'", parse_error.empty() ? "" : "; ", parse_error);
    // Every refusal frees the candidate, so the flag's variables are untouched on failure.
    ops_->destroy(candidate);
    return nullptr;
  }
  if (!InvokeValidator(candidate)) {
    error = absl::StrCat("failed validation of new value '", text,
                         "' for flag '", name_, "'");
    ops_->destroy(candidate);
    return nullptr;
  }
  return candidate;
}

// With SET_FLAG_IF_DEFAULT on a modified flag, the function returns true before parsing, so even
// malformed text reports success there.
bool CommandLineV1Flag::ParseFrom(absl::string_view value,
                                  FlagSettingMode set_mode, ValueSource source,
                                  std::string& error) {
  absl::MutexLock lock(&mu_);
  switch (set_mode) {
    case absl::flags_internal::SET_FLAGS_VALUE:
    case absl::flags_internal::SET_FLAG_IF_DEFAULT: {
      // Setting only if not yet modified succeeds without change otherwise.
      if (set_mode == absl::flags_internal::SET_FLAG_IF_DEFAULT && modified_) {
        return true;
      }
      void* candidate = TryParse(value, error);
      if (candidate == nullptr) return false;
      // Copies into the defining code's variable instead of replacing a pointer, because code
      // reads FLAGS_<name> directly.
      ops_->copy(candidate, current_);
      ops_->destroy(candidate);
      modified_ = true;
      ++counter_;
      // Only parses reported as coming from the command line set on_command_line_; for example, a
      // value set from another source leaves it false.
      if (source == absl::flags_internal::kCommandLine) {
        on_command_line_ = true;
      }
      return true;
    }
    // Changes the default and, while the flag is unmodified, the current value too, without
    // marking it modified. For example, with default 5 and current 5, setting "7" gives 7 for both
    // and modified_ stays false.
    case absl::flags_internal::SET_FLAGS_DEFAULT: {
      void* candidate = TryParse(value, error);
      if (candidate == nullptr) return false;
      ops_->copy(candidate, default_);
      if (!modified_) ops_->copy(candidate, current_);
      ops_->destroy(candidate);
      ++counter_;
      return true;
    }
  }
  // Reached only for a mode outside the three handled above.
  error = absl::StrCat("Unknown setting mode ", static_cast<int>(set_mode),
                       " for flag '", name_, "'");
  return false;
}

FlagFastTypeId CommandLineV1Flag::TypeId() const { return ops_->type_id; }

// Both clones are taken under one lock, so the snapshot pairs a current value and default that
// existed together.
std::unique_ptr<FlagStateInterface> CommandLineV1Flag::SaveState() {
  absl::MutexLock lock(&mu_);
  return std::make_unique<V1FlagState>(this, ops_, ops_->clone(current_),
                                       ops_->clone(default_), modified_,
                                       on_command_line_);
}

void CommandLineV1Flag::RestoreState(const void* current,
                                     const void* default_value, bool modified,
                                     bool on_command_line) {
  // Always copied back: the defining code may have written the variables
  // directly, which no counter sees.
  absl::MutexLock lock(&mu_);
  ops_->copy(current, current_);
  ops_->copy(default_value, default_);
  modified_ = modified;
  on_command_line_ = on_command_line;
  ++counter_;
}

// Placement-copies into `dst`, under the lock, so a concurrent ParseFrom cannot be observed
// half-written.
void CommandLineV1Flag::Read(void* dst) const {
  absl::MutexLock lock(&mu_);
  ops_->construct(current_, dst);
}

bool CommandLineV1Flag::IsSpecifiedOnCommandLine() const {
  absl::MutexLock lock(&mu_);
  return on_command_line_;
}

// Runs the same parse and validation as a real setting, then discards the candidate; the flag is
// unchanged and the error text is dropped.
bool CommandLineV1Flag::ValidateInputValue(absl::string_view value) const {
  absl::MutexLock lock(&mu_);
  std::string error;
  void* candidate = TryParse(value, error);
  if (candidate == nullptr) return false;
  ops_->destroy(candidate);
  return true;
}

// Must run without mu_ held, because DefaultValue takes the lock itself. A failed parse ends the
// process.
void CommandLineV1Flag::CheckDefaultValueParsingRoundtrip() const {
  if (ops_->parse == nullptr) return;
  std::string text = DefaultValue();
  void* value = ops_->clone(default_);
  std::string error;
  bool ok = ops_->parse(text, value, &error);
  ops_->destroy(value);
  if (!ok) {
    ABSL_RAW_LOG(FATAL,
                 "Flag %s: string form of default value '%s' could not be "
                 "parsed; error=%s",
                 name_, text.c_str(), error.c_str());
  }
}

// Null for Abseil's own flags or any other CommandLineFlag subclass.
CommandLineV1Flag* AsBaseFlag(absl::CommandLineFlag& flag) {
  return dynamic_cast<CommandLineV1Flag*>(&flag);
}

// Only current-value addresses are in the table, so the default variable's address is never found.
bool RegisterValidateFunctionUntyped(const void* flag_address,
                                     AnyValidateFn validate_fn) {
  CommandLineV1Flag* flag = FlagAddressTable::Get().Find(flag_address);
  if (flag == nullptr) {
    LOG(WARNING) << "Ignoring RegisterValidateFunction() for flag address "
                 << flag_address << ": no flag found at that address";
    return false;
  }
  return flag->SetValidator(validate_fn);
}

// An unknown type name retires with the placeholder's type id instead of failing.
void RetireBaseFlagOfType(const char* name, const char* type_name) {
  const ValueOps* ops = FindValueOps(type_name);
  if (ops == nullptr) ops = &kPlaceholderOps;
  // The registry keeps the buffer for the life of the process.
  char* buffer = new (
      std::align_val_t{absl::flags_internal::kRetiredFlagObjAlignment}) char
      [absl::flags_internal::kRetiredFlagObjSize];
  absl::flags_internal::Retire(name, ops->type_id, buffer);
}

}  // namespace internal

// An unknown type is only logged: FindValueOps gives null and the constructor substitutes the
// placeholder. The flag enters the address table after Abseil's registry, so a validator can be
// attached once both steps are done.
RegisterBaseFlag::RegisterBaseFlag(const char* name, const char* type_name,
                                   const char* help, const char* filename,
                                   void* current_storage,
                                   void* default_storage) {
  const internal::ValueOps* ops = internal::FindValueOps(type_name);
  if (ops == nullptr) {
    LOG(ERROR) << "Unknown flag type '" << type_name << "'";
  }
  // Registered flags live as long as the process.
  auto* flag = new internal::CommandLineV1Flag(
      name, help, filename, ops, current_storage, default_storage);
  absl::flags_internal::RegisterCommandLineFlag(*flag, filename);
  internal::FlagAddressTable::Get().Add(flag);
}

// The overload chosen by the variable's type fixes the validator signature, which CallValidator<T>
// casts back to after the untyped round trip.
bool RegisterValidateFunction(const bool* flag,
                              bool (*validate_fn)(const char*, bool)) {
  return internal::RegisterValidateFunctionUntyped(
      flag, reinterpret_cast<internal::AnyValidateFn>(validate_fn));
}
bool RegisterValidateFunction(const int32_t* flag,
                              bool (*validate_fn)(const char*, int32_t)) {
  return internal::RegisterValidateFunctionUntyped(
      flag, reinterpret_cast<internal::AnyValidateFn>(validate_fn));
}
bool RegisterValidateFunction(const int64_t* flag,
                              bool (*validate_fn)(const char*, int64_t)) {
  return internal::RegisterValidateFunctionUntyped(
      flag, reinterpret_cast<internal::AnyValidateFn>(validate_fn));
}
bool RegisterValidateFunction(const uint64_t* flag,
                              bool (*validate_fn)(const char*, uint64_t)) {
  return internal::RegisterValidateFunctionUntyped(
      flag, reinterpret_cast<internal::AnyValidateFn>(validate_fn));
}
bool RegisterValidateFunction(const double* flag,
                              bool (*validate_fn)(const char*, double)) {
  return internal::RegisterValidateFunctionUntyped(
      flag, reinterpret_cast<internal::AnyValidateFn>(validate_fn));
}
bool RegisterValidateFunction(const std::string* flag,
                              bool (*validate_fn)(const char*,
                                                  const std::string&)) {
  return internal::RegisterValidateFunctionUntyped(
      flag, reinterpret_cast<internal::AnyValidateFn>(validate_fn));
}

void FillFlagInfo(absl::CommandLineFlag& flag, CommandLineFlagInfo* info) {
  internal::CommandLineV1Flag* base_flag = internal::AsBaseFlag(flag);
  info->name = std::string(flag.Name());
  info->type = base_flag != nullptr ? base_flag->type_name() : "";
  info->help = flag.Help();
  info->file = flag.Filename();
  bool modified = false;
  if (base_flag != nullptr) {
    modified = base_flag->MarkModifiedIfChanged();
  } else {
    // Abseil flags do not say whether they were modified; a value that
    // differs from the default is the best sign.
    modified = flag.CurrentValue() != flag.DefaultValue();
  }
  // Read after the modified check, which may already have updated modified_ for a base flag.
  info->current_value = flag.CurrentValue();
  info->default_value = flag.DefaultValue();
  info->is_default = !modified;
  info->has_validator = base_flag != nullptr && base_flag->HasValidator();
  // Only base flags expose their variable; Abseil flags give null here.
  info->value_address =
      base_flag != nullptr ? base_flag->current_address() : nullptr;
}

// An empty name is rejected before lookup, and on any false return `info` is left as it was.
bool FindFlagInfo(absl::string_view name, CommandLineFlagInfo* info) {
  if (name.empty()) return false;
  absl::CommandLineFlag* flag = absl::FindCommandLineFlag(name);
  if (flag == nullptr || flag->IsRetired()) return false;
  FillFlagInfo(*flag, info);
  return true;
}

CommandLineFlagInfo FlagInfoOrDie(absl::string_view name) {
  CommandLineFlagInfo info;
  if (!FindFlagInfo(name, &info)) {
    LOG(FATAL) << "Flag '" << name << "' does not exist";
  }
  return info;
}

// For a base flag, the private accessor reads on_command_line_, which only ParseFrom with the
// command-line source sets and RestoreState can reset.
bool FlagSpecifiedOnCommandLine(absl::string_view name) {
  if (name.empty()) return false;
  absl::CommandLineFlag* flag = absl::FindCommandLineFlag(name);
  if (flag == nullptr || flag->IsRetired()) return false;
  return absl::flags_internal::PrivateHandleAccessor::IsSpecifiedOnCommandLine(
      *flag);
}

}  // namespace quarn::base
