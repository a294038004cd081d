#include "invalidations/hollyrun_status.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "invalidations/kpm_implementation.h"
#include "testing/push/recording_network_delegate.h"
#include "testing/recording_instrumentation.h"
#include "testing/recording_metrics_delegate.h"
#include "testing/scripted_http_client.h"

namespace quarn {
namespace invalidations {
namespace internal {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;
using zelto::ds::Status;
using HttpError = testing::RecordingNetworkDelegate::HttpError;

struct CodeCase {
  int http_code;
  Status status;
  bool unexpected;  // the "got unexpected response code" line
};

const CodeCase kCodeCases[] = {
    {200, zelto::ds::SUCCESS, false},
    {400, zelto::ds::INVALID_ARGUMENT, false},
    {429, zelto::ds::TEMPORARILY_UNAVAILABLE, false},
    {401, zelto::ds::AUTH_ERROR, false},
    {403, zelto::ds::AUTH_ERROR, false},
    {404, zelto::ds::AUTH_ERROR, false},
    {428, zelto::ds::AUTH_ERROR, false},
    {430, zelto::ds::AUTH_ERROR, false},
    {499, zelto::ds::AUTH_ERROR, false},
    {100, zelto::ds::TEMPORARILY_UNAVAILABLE, true},
    {201, zelto::ds::TEMPORARILY_UNAVAILABLE, true},
    {204, zelto::ds::TEMPORARILY_UNAVAILABLE, true},
    {301, zelto::ds::TEMPORARILY_UNAVAILABLE, true},
    {399, zelto::ds::TEMPORARILY_UNAVAILABLE, true},
    {500, zelto::ds::TEMPORARILY_UNAVAILABLE, true},
    {503, zelto::ds::TEMPORARILY_UNAVAILABLE, true},
    {0, zelto::ds::TEMPORARILY_UNAVAILABLE, true},
    {-1, zelto::ds::TEMPORARILY_UNAVAILABLE, true},
};

// Where the mapping is reached from: the function itself, and each request of
// the stream transport that maps its response code.
enum class Endpoint { kDirect, kStreamAck, kStreamConnect };

struct MappingCase {
  Endpoint endpoint;
  CodeCase code;
};

std::vector<MappingCase> AllMappingCases() {
  std::vector<MappingCase> cases;
  for (Endpoint endpoint :
       {Endpoint::kDirect, Endpoint::kStreamAck, Endpoint::kStreamConnect}) {
    for (const CodeCase& code : kCodeCases) cases.push_back({endpoint, code});
  }
  return cases;
}

std::string CaseName(const ::testing::TestParamInfo<MappingCase>& info) {
  const char* endpoint = info.param.endpoint == Endpoint::kDirect ? "Direct"
                         : info.param.endpoint == Endpoint::kStreamAck
                             ? "StreamAck"
                             : "StreamConnect";
  const int code = info.param.code.http_code;
  return std::string(endpoint) + "_" + (code < 0 ? "minus" : "") +
         std::to_string(code < 0 ? -code : code);
}

class StatusMappingTest : public ::testing::TestWithParam<MappingCase> {
 protected:
  // Runs the mapping through the endpoint; returns the status it produced and
  // the delegate name the line should carry.
  Status Map(std::string* delegate_name) {
    const MappingCase& c = GetParam();
    KpmAuthData auth_data;
    auth_data.token.set_value("token-value");
    std::unique_ptr<KpmImplementation> transport = CreateVpmStream(
        "entity", "https://push.example", 60, &network_, &metrics_, &http_);
    std::vector<Status> statuses;
    switch (c.endpoint) {
      case Endpoint::kDirect:
        *delegate_name = "Probe";
        return GetAndRecordStatusFromHollyrunHttpCode(
            "Probe", VPM_CONNECTION, c.code.http_code, &network_, &metrics_);
      case Endpoint::kStreamAck:
        *delegate_name = "Ack";
        transport->Ack(auth_data, "m1",
                       [&](Status status) { statuses.push_back(status); });
        http_.last().Reply(c.code.http_code, "reply-body");
        break;
      case Endpoint::kStreamConnect:
        *delegate_name = "Connect";
        transport->Connect(
            auth_data, [&](Status status) { statuses.push_back(status); },
            [] { return false; },
            [](const std::string&, const std::string&, const Json::Value&) {},
            [] {}, [](Status) {});
        http_.last().ReceiveCode(c.code.http_code);
        break;
    }
    EXPECT_EQ(statuses.size(), 1u);
    return statuses.empty() ? zelto::ds::UNKNOWN_STATUS : statuses[0];
  }

  KpmImplementationType ExpectedType() const {
    return GetParam().endpoint == Endpoint::kDirect ? VPM_CONNECTION
                                                    : VPM_STREAM;
  }

  testing::ScopedRecordingInstrumentation instrumentation_;
  testing::RecordingNetworkDelegate network_;
  testing::RecordingMetricsDelegate metrics_;
  testing::ScriptedHttpClient http_;
};

TEST_P(StatusMappingTest, MapsReportsAndLogsTheCode) {
  const CodeCase& c = GetParam().code;
  std::string delegate_name;
  EXPECT_EQ(Map(&delegate_name), c.status);

  if (c.http_code == 200) {
    EXPECT_THAT(network_.http_errors(), IsEmpty());
  } else {
    EXPECT_THAT(network_.http_errors(),
                ElementsAre(HttpError{ExpectedType(), c.http_code}));
  }

  const std::string unexpected_line = "Hollyrun " + delegate_name +
                                      " got unexpected response code " +
                                      std::to_string(c.http_code);
  const auto messages = instrumentation_.provider().Messages();
  if (c.unexpected) {
    EXPECT_THAT(messages, Contains(unexpected_line));
  } else {
    EXPECT_THAT(messages, Not(Contains(unexpected_line)));
  }

  if (c.http_code > 0) {
    EXPECT_THAT(metrics_.Assertions(), IsEmpty());
  } else {
    ASSERT_EQ(metrics_.Assertions().size(), 1u);
    EXPECT_STREQ(metrics_.Assertions()[0].function,
                 "GetAndRecordStatusFromHollyrunHttpCode");
    EXPECT_THAT(messages, Contains("Assertion failed: http_code > 0"));
  }

  // The acknowledgement names the mapped failure with the reply.
  if (GetParam().endpoint == Endpoint::kStreamAck &&
      c.status != zelto::ds::SUCCESS) {
    EXPECT_THAT(messages,
                Contains("Ack failure " + zelto::ds::Status_Name(c.status) +
                         " reply-body"));
  }
}

INSTANTIATE_TEST_SUITE_P(EveryEndpoint, StatusMappingTest,
                         ::testing::ValuesIn(AllMappingCases()), CaseName);

}  // namespace
}  // namespace internal
}  // namespace invalidations
}  // namespace quarn
