// The host's recorder of metrics.
//
// In this library it receives one kind of report: every failed internal check
// (check.h) is reported to RecordAssertion with the check's code location,
// before the check's log line. The class is concrete and every operation does
// nothing by default; the host overrides the ones it cares about:
//
//   class HostMetrics : public quarn::MetricsDelegate {
//    public:
//     void RecordAssertion(const quarn::Location& location) override {
//       Count(location.ToString());
//     }
//   };
//
// Apart from RecordAssertion the virtual operations are reserved slots: they
// keep the delegate's virtual table in the binary layout that the host's
// implementations are built against. They are named after their position
// behind the destructor (position 15 is RecordAssertion), and their argument
// sizes are fixed in 32-bit words (int32_t: one word, int64_t: two words,
// int64_t plus int32_t: three words).
//
// Objects that contain checks borrow the delegate; it must outlive them.
// Thread-safety: RecordAssertion is called on the thread that failed the check.
#ifndef QUARN_CLIENT_COMMON_METRICS_DELEGATE_H_
#define QUARN_CLIENT_COMMON_METRICS_DELEGATE_H_

#include <cstdint>

#include "client/base/location.h"

namespace quarn {

class MetricsDelegate {
 public:
  MetricsDelegate();
  virtual ~MetricsDelegate();

  virtual void Unused1(int32_t) {}
  virtual void Unused2(int32_t) {}
  virtual void Unused3(int32_t) {}
  virtual void Unused4(int64_t) {}
  virtual void Unused5(int64_t) {}
  virtual void Unused6(int64_t) {}
  virtual void Unused7(int64_t) {}
  virtual void Unused8(int64_t) {}
  virtual void Unused9(int32_t) {}
  virtual void Unused10(int32_t) {}
  virtual void Unused11(int32_t) {}
  virtual void Unused12(int32_t) {}
  virtual void Unused13(int32_t) {}
  virtual void Unused14(int32_t) {}

  // Notifies every time an assertion occurs: a failed check at `location`. The
  // default does nothing.
  virtual void RecordAssertion(const Location& location);

  virtual void Unused16(int32_t) {}
  virtual void Unused17(int64_t) {}
  virtual void Unused18(int64_t) {}
  virtual void Unused19(int64_t) {}
  virtual void Unused20(int64_t) {}
  virtual void Unused21(int32_t) {}
  virtual void Unused22(int32_t) {}
  virtual void Unused23(int64_t) {}
  virtual void Unused24(int32_t) {}
  virtual void Unused25(int32_t) {}
  virtual void Unused26(int32_t) {}
  virtual void Unused27(int32_t) {}
  virtual void Unused28(int32_t) {}
  virtual void Unused29(int32_t) {}
  virtual void Unused30(int64_t) {}
  virtual void Unused31(int64_t, int32_t) {}
  virtual void Unused32(int32_t) {}
  virtual void Unused33(int32_t) {}
  virtual void Unused34(int32_t) {}
  virtual void Unused35() {}
  virtual void Unused36(int32_t) {}
  virtual void Unused37(int32_t) {}
  virtual void Unused38(int32_t) {}
  virtual void Unused39(int32_t) {}
  virtual void Unused40(int64_t) {}
  virtual void Unused41(int32_t) {}
  virtual void Unused42(int32_t) {}
  virtual void Unused43(int32_t) {}
  virtual void Unused44(int32_t) {}
  virtual void Unused45() {}
  virtual void Unused46() {}
  virtual void Unused47() {}
  virtual void Unused48() {}
  virtual void Unused49() {}
  virtual void Unused50() {}
  virtual void Unused51(int32_t) {}
  virtual void Unused52() {}
  virtual void Unused53() {}
  virtual void Unused54(int32_t) {}
  virtual void Unused55(int32_t) {}
  virtual void Unused56(int64_t, int32_t) {}
  virtual void Unused57() {}
  virtual void Unused58() {}
  virtual void Unused59(int32_t) {}
  virtual void Unused60(int64_t) {}
  virtual void Unused61(int32_t) {}

  // When true, a failed check breaks into an attached debugger (see check.h).
  // False at construction; a host sets it while debugging.
  bool break_on_failed_check() const { return break_on_failed_check_; }
  void set_break_on_failed_check(bool value) { break_on_failed_check_ = value; }

  // Reserved in the delegate's layout; true at construction.
  bool unused_flag() const { return unused_flag_; }

 private:
  bool unused_flag_ = true;
  bool break_on_failed_check_ = false;
};

}  // namespace quarn

#endif  // QUARN_CLIENT_COMMON_METRICS_DELEGATE_H_
