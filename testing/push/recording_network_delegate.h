// A NetworkDelegate for tests: the test sets connectivity, reports changes to
// the listener and reads back every HTTP error the push code recorded.
//
//   quarn::testing::RecordingNetworkDelegate network;   // online at first
//   PushNotificationManager manager(..., &network, ...);
//   network.SetOnline(false);          // calls the listener with false
//   ...
//   EXPECT_THAT(network.http_errors(),
//               ElementsAre(HttpError{quarn::VPM_STREAM, 401}));
//
// Thread-safety: none; use from the test's thread.
#ifndef QUARN_TESTING_PUSH_RECORDING_NETWORK_DELEGATE_H_
#define QUARN_TESTING_PUSH_RECORDING_NETWORK_DELEGATE_H_

#include <cstdint>
#include <ostream>
#include <vector>

#include "client/proto/invalidations.pb.h"
#include "invalidations/network_delegate.h"

namespace quarn {
namespace testing {

class RecordingNetworkDelegate : public invalidations::NetworkDelegate {
 public:
  struct HttpError {
    KpmImplementationType type;
    int32_t http_code;
    bool operator==(const HttpError& other) const {
      return type == other.type && http_code == other.http_code;
    }
  };

  explicit RecordingNetworkDelegate(bool online = true);

  bool IsOnline() override;
  void RecordHollyrunHttpError(KpmImplementationType kpm_implementation_type,
                               int32_t http_code) override;
  // Keeps a copy of `callback` and, unless set_report_at_once(false), calls it
  // at once with the current state, as the interface requires.
  void ListenForNetworkStatusChange(
      const NetworkStatusCallback& callback) override;

  // Changes what IsOnline answers, without telling the listener.
  void set_online(bool online) { online_ = online; }
  // Changes the state and calls the listener (if there is one) with it, also
  // when the state did not change.
  void SetOnline(bool online);
  // Whether ListenForNetworkStatusChange calls the new listener at once
  // (default true); false plays a host that breaks that rule.
  void set_report_at_once(bool report_at_once) {
    report_at_once_ = report_at_once;
  }

  bool online() const { return online_; }
  bool has_listener() const { return static_cast<bool>(listener_); }
  const NetworkStatusCallback& listener() const { return listener_; }
  int is_online_calls() const { return is_online_calls_; }
  int listen_calls() const { return listen_calls_; }
  const std::vector<HttpError>& http_errors() const { return http_errors_; }
  void ClearHttpErrors() { http_errors_.clear(); }

 private:
  bool online_;
  bool report_at_once_ = true;
  NetworkStatusCallback listener_;
  int is_online_calls_ = 0;
  int listen_calls_ = 0;
  std::vector<HttpError> http_errors_;
};

std::ostream& operator<<(std::ostream& out,
                         const RecordingNetworkDelegate::HttpError& error);

}  // namespace testing
}  // namespace quarn

#endif  // QUARN_TESTING_PUSH_RECORDING_NETWORK_DELEGATE_H_
