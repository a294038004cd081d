// Internals of base flags shared by the flag files of this library: the flag
// object that adapts a base flag to Abseil's registry. Not for use elsewhere.

#ifndef QUARN_BASE_COMMANDLINEFLAGS_INTERNAL_H_
#define QUARN_BASE_COMMANDLINEFLAGS_INTERNAL_H_

#include <cstdint>
#include <memory>
#include <string>

#include "absl/base/thread_annotations.h"
#include "absl/flags/commandlineflag.h"
#include "absl/flags/internal/commandlineflag.h"
#include "absl/strings/string_view.h"
#include "absl/synchronization/mutex.h"
#include "base/commandlineflags.h"

namespace quarn::base::internal {

// The operations of one value type, on untyped values.
struct ValueOps {
  const char* type_name;
  absl::flags_internal::FlagFastTypeId type_id;
  void* (*clone)(const void* src);
  void (*destroy)(void* value);
  void (*copy)(const void* src, void* dst);
  void (*construct)(const void* src, void* dst);  // placement copy
  bool (*equal)(const void* a, const void* b);
  // Null for a type without text form. `parse` writes `dst` only on success.
  bool (*parse)(absl::string_view text, void* dst, std::string* error);
  std::string (*print)(const void* src);
  bool (*validate)(AnyValidateFn fn, const char* name, const void* value);
};

// The operations of a type name (after its last colon); null when unknown.
const ValueOps* FindValueOps(absl::string_view type_name);

// A base flag as Abseil's registry sees it. The value variables belong to the
// defining code; the object never frees them. Objects are never destroyed.
class CommandLineV1Flag final : public absl::CommandLineFlag {
 public:
  // `ops` null: the placeholder type of an unknown type name.
  CommandLineV1Flag(const char* name, const char* help, const char* filename,
                    const ValueOps* ops, void* current, void* default_value);

  absl::string_view Name() const override;
  std::string Filename() const override;
  std::string Help() const override;
  std::string DefaultValue() const override;
  std::string CurrentValue() const override;

  // The base type name; empty for the placeholder type.
  const char* type_name() const { return ops_->type_name; }
  const void* current_address() const { return current_; }

  bool HasValidator() const;
  // Sets or (with null) clears the validator; false when a different one is
  // set already.
  bool SetValidator(AnyValidateFn validator);
  // Marks the flag modified when its variable was written directly; returns
  // whether it is modified.
  bool MarkModifiedIfChanged();

  void RestoreState(const void* current, const void* default_value,
                    bool modified, bool on_command_line);

 private:
  bool ParseFrom(absl::string_view value,
                 absl::flags_internal::FlagSettingMode set_mode,
                 absl::flags_internal::ValueSource source,
                 std::string& error) override;
  absl::flags_internal::FlagFastTypeId TypeId() const override;
  std::unique_ptr<absl::flags_internal::FlagStateInterface> SaveState()
      override;
  void Read(void* dst) const override;
  bool IsSpecifiedOnCommandLine() const override;
  bool ValidateInputValue(absl::string_view value) const override;
  void CheckDefaultValueParsingRoundtrip() const override;

  bool InvokeValidator(const void* value) const
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_);
  void* TryParse(absl::string_view text, std::string& error) const
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_);

  const char* const name_;
  const char* const help_;
  const char* const filename_;
  const ValueOps* const ops_;
  void* const current_;
  void* const default_;

  mutable absl::Mutex mu_;
  bool modified_ ABSL_GUARDED_BY(mu_) = false;
  bool on_command_line_ ABSL_GUARDED_BY(mu_) = false;
  int64_t counter_ ABSL_GUARDED_BY(mu_) = 0;
  AnyValidateFn validator_ ABSL_GUARDED_BY(mu_) = nullptr;
};

// `flag` as a base flag; null for an Abseil flag.
CommandLineV1Flag* AsBaseFlag(absl::CommandLineFlag& flag);

}  // namespace quarn::base::internal

#endif  // QUARN_BASE_COMMANDLINEFLAGS_INTERNAL_H_
