// An HttpClient for tests: it records every request with its delegate and
// lets the test play the host, one step at a time.
//
//   quarn::testing::ScriptedHttpClient http;
//   transport->Initialize(auth_data, callback);       // calls http.Execute
//   ASSERT_EQ(http.exchange_count(), 1u);
//   quarn::testing::ScriptedExchange& exchange = http.last();
//   EXPECT_EQ(exchange.request().url, "https://push.example/subscribe");
//   EXPECT_EQ(exchange.ReadBody(), "authorized_entity=e&ttl=60");
//   exchange.Reply(200, R"({"token": "t"})");  // code, one chunk, completion
//
// Each exchange owns its delegate as a host would, and destroys it right after
// OnResponseComplete (also when that throws). Host steps on a completed
// exchange are test failures (ADD_FAILURE) and call nothing.
//
// Thread-safety: none; use from the test's thread.
#ifndef QUARN_TESTING_SCRIPTED_HTTP_CLIENT_H_
#define QUARN_TESTING_SCRIPTED_HTTP_CLIENT_H_

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/common/http_client.h"
#include "client/common/http_delegate.h"
#include "client/common/request_context.h"
#include "dataservice/proto/status.pb.h"

namespace quarn {
namespace testing {

// One request handed to ScriptedHttpClient::Execute, and the host's side of
// it.
class ScriptedExchange {
 public:
  ScriptedExchange(RequestContext request,
                   std::unique_ptr<HttpDelegate> delegate);
  ScriptedExchange(const ScriptedExchange&) = delete;
  ScriptedExchange& operator=(const ScriptedExchange&) = delete;
  ~ScriptedExchange();

  // The request as it was passed to Execute.
  const RequestContext& request() const { return request_; }
  // The delegate, or null once the exchange is completed.
  HttpDelegate* delegate() const { return delegate_.get(); }
  bool completed() const { return completed_; }
  // True once the delegate asked to cancel: a data chunk answered false, or
  // ShouldCancelRequest answered true.
  bool cancel_requested() const { return cancel_requested_; }

  // Pulls the body with OnRequestDataRequested into a buffer of
  // `buffer_size` bytes (default: the request's request_body_size, at least
  // 0) and returns the bytes the delegate reported. A count outside
  // [0, buffer_size] is a test failure and yields "".
  std::string ReadBody();
  std::string ReadBody(int buffer_size);
  // As ReadBody, through OnRequestDataRequestedAsync. Returns false (and
  // leaves `*body` empty) when `done` was not called before the delegate
  // returned.
  bool ReadBodyAsync(int buffer_size, std::string* body);

  void ReceiveCode(int http_code);
  void ReceiveHeader(const std::string& name, const std::string& value);
  // Hands `bytes` as one chunk; returns the delegate's answer (false: cancel).
  bool ReceiveData(const std::string& bytes);
  // Hands the pieces as the chunks of one ChunkedBuffer, in order.
  bool ReceiveChunks(const std::vector<std::string>& chunks);
  // Asks ShouldCancelRequest.
  bool PollCancel();
  // FlushReceivedDataChunksAsync; true when `done` ran before it returned.
  bool Flush();
  // IsOnline of the delegate.
  bool IsOnline();

  // OnResponseComplete, then destroys the delegate.
  void Complete(zelto::ds::Status transport_status = zelto::ds::SUCCESS);
  // ReceiveCode, ReceiveData (only when `body` is not empty), Complete.
  void Reply(int http_code, const std::string& body,
             zelto::ds::Status transport_status = zelto::ds::SUCCESS);

 private:
  // Reports a test failure and returns false when the exchange is completed.
  bool CheckOpen(const char* step) const;

  RequestContext request_;
  std::unique_ptr<HttpDelegate> delegate_;
  bool completed_ = false;
  bool cancel_requested_ = false;
};

class ScriptedHttpClient : public HttpClient {
 public:
  ScriptedHttpClient();
  ~ScriptedHttpClient() override;

  // Records the exchange, then runs the OnExecute hook (if any) with it.
  void Execute(RequestContext request_context,
               std::unique_ptr<HttpDelegate> delegate) override;

  size_t exchange_count() const { return exchanges_.size(); }
  // REQUIRES: `index` < exchange_count() (a test failure otherwise, and the
  // last exchange, or a dummy one when there is none, is returned). The
  // reference stays valid as long as the client.
  ScriptedExchange& exchange(size_t index);
  ScriptedExchange& last();
  // Copies of every request so far, in order.
  std::vector<RequestContext> requests() const;
  // The exchanges not yet completed, oldest first.
  std::vector<ScriptedExchange*> open_exchanges();

  // Runs `hook` inside every later Execute, after the exchange is recorded;
  // lets a host answer at once. An empty function removes it.
  void OnExecute(std::function<void(ScriptedExchange&)> hook);

 private:
  std::deque<std::unique_ptr<ScriptedExchange>> exchanges_;
  std::function<void(ScriptedExchange&)> on_execute_;
};

}  // namespace testing
}  // namespace quarn

#endif  // QUARN_TESTING_SCRIPTED_HTTP_CLIENT_H_
