/*
 * Each Execute call is recorded as a heap-owned ScriptedExchange that holds the request and takes
 * ownership of the delegate, and the test then makes the host's calls through that exchange. Every
 * host step first passes CheckOpen, so a step on a completed exchange, or on one without a
 * delegate, reports a failure and calls nothing. Complete moves the delegate out before calling
 * OnResponseComplete, so the delegate is destroyed when that call returns or throws. Lookups by
 * index never fail hard: they fall back to the last exchange, or to a dummy one appended for that
 * purpose.
 */
#include "testing/scripted_http_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include "client/base/buffer.h"

namespace quarn {
namespace testing {

ScriptedExchange::ScriptedExchange(RequestContext request,
                                   std::unique_ptr<HttpDelegate> delegate)
    : request_(std::move(request)), delegate_(std::move(delegate)) {}

ScriptedExchange::~ScriptedExchange() = default;

// A null delegate_ covers both a completed exchange and one recorded without a delegate (Execute
// given null, or the dummy from exchange()). The failure text always contains "completed exchange"
// and the request's URL.
bool ScriptedExchange::CheckOpen(const char* step) const {
  if (completed_ || !delegate_) {
    ADD_FAILURE() << step << " on a completed exchange for " << request_.url;
    return false;
  }
  return true;
}

std::string ScriptedExchange::ReadBody() {
  // A negative request_body_size is clamped to 0, so the default read uses an empty buffer.
  return ReadBody(
      static_cast<int>(std::max<int64_t>(request_.request_body_size, 0)));
}

std::string ScriptedExchange::ReadBody(int buffer_size) {
  if (!CheckOpen("ReadBody")) return "";
  // Exactly `buffer_size` bytes, so that ASan catches a delegate that writes
  // past them.
  std::vector<char> buffer(static_cast<size_t>(std::max(buffer_size, 0)));
  // The delegate receives `buffer_size` unchanged, even a negative one, while the buffer itself
  // holds zero bytes in that case.
  const int count =
      delegate_->OnRequestDataRequested(buffer.data(), buffer_size);
  // The count is checked against the clamped size: with a 4-byte buffer, a count of 5 or -1 fails
  // and yields "".
  if (count < 0 || count > std::max(buffer_size, 0)) {
    ADD_FAILURE() << "OnRequestDataRequested returned " << count
                  << " for a buffer of " << buffer_size;
    return "";
  }
  return std::string(buffer.data(), static_cast<size_t>(count));
}

bool ScriptedExchange::ReadBodyAsync(int buffer_size, std::string* body) {
  body->clear();
  if (!CheckOpen("ReadBodyAsync")) return false;
  std::vector<char> buffer(static_cast<size_t>(std::max(buffer_size, 0)));
  bool done_called = false;
  int count = 0;
  // Only a call of `done` made before OnRequestDataRequestedAsync returns is seen. done_called
  // tells "not called yet" apart from a call reporting 0 bytes.
  delegate_->OnRequestDataRequestedAsync(buffer.data(), buffer_size,
                                         [&](int written) {
                                           done_called = true;
                                           count = written;
                                         });
  // A pending `done` is not a test failure, only a false result with `*body` left empty.
  if (!done_called) return false;
  if (count < 0 || count > std::max(buffer_size, 0)) {
    ADD_FAILURE() << "OnRequestDataRequestedAsync reported " << count
                  << " for a buffer of " << buffer_size;
    return false;
  }
  body->assign(buffer.data(), static_cast<size_t>(count));
  return true;
}

void ScriptedExchange::ReceiveCode(int http_code) {
  if (!CheckOpen("ReceiveCode")) return;
  delegate_->OnResponseCodeReceived(http_code);
}

void ScriptedExchange::ReceiveHeader(const std::string& name,
                                     const std::string& value) {
  if (!CheckOpen("ReceiveHeader")) return;
  delegate_->OnResponseHeaderReceived(name, value);
}

bool ScriptedExchange::ReceiveData(const std::string& bytes) {
  // One chunk holding all of `bytes`, even when `bytes` is empty.
  return ReceiveChunks({bytes});
}

bool ScriptedExchange::ReceiveChunks(const std::vector<std::string>& chunks) {
  if (!CheckOpen("ReceiveChunks")) return false;
  ChunkedBuffer buffer;
  for (const std::string& chunk : chunks) {
    // Each string becomes one Buffer, in order, so {"x", "y"} reaches the delegate as two chunks.
    buffer.Append(Buffer(chunk.data(), static_cast<int64_t>(chunk.size())));
  }
  const bool go_on = delegate_->OnResponseDataChunkReceived(std::move(buffer));
  // cancel_requested_ only ever turns on: a later chunk answered true does not reset it.
  if (!go_on) cancel_requested_ = true;
  return go_on;
}

bool ScriptedExchange::PollCancel() {
  if (!CheckOpen("PollCancel")) return false;
  const bool cancel = delegate_->ShouldCancelRequest();
  // Latches exactly like a refused chunk in ReceiveChunks.
  if (cancel) cancel_requested_ = true;
  return cancel;
}

bool ScriptedExchange::Flush() {
  if (!CheckOpen("Flush")) return false;
  bool done_called = false;
  // `done` counts only if it runs before FlushReceivedDataChunksAsync returns; a deferred call
  // leaves the result false.
  delegate_->FlushReceivedDataChunksAsync([&] { done_called = true; });
  return done_called;
}

bool ScriptedExchange::IsOnline() {
  if (!CheckOpen("IsOnline")) return false;
  return delegate_->IsOnline();
}

void ScriptedExchange::Complete(zelto::ds::Status transport_status) {
  if (!CheckOpen("Complete")) return;
  // completed_ is set, and delegate_ moved out, before the delegate runs, so any host step made
  // from inside OnResponseComplete fails CheckOpen.
  completed_ = true;
  // A host drops the delegate after its last call, also when that call
  // throws; the exception still reaches the test.
  std::unique_ptr<HttpDelegate> delegate = std::move(delegate_);
  // The local unique_ptr deletes the delegate at scope exit, including when this call throws.
  delegate->OnResponseComplete(transport_status);
}

void ScriptedExchange::Reply(int http_code, const std::string& body,
                             zelto::ds::Status transport_status) {
  ReceiveCode(http_code);
  // Complete runs even when the delegate refused the body chunk, and each step checks CheckOpen on
  // its own.
  if (!body.empty()) ReceiveData(body);
  Complete(transport_status);
}

ScriptedHttpClient::ScriptedHttpClient() = default;
ScriptedHttpClient::~ScriptedHttpClient() = default;

void ScriptedHttpClient::Execute(RequestContext request_context,
                                 std::unique_ptr<HttpDelegate> delegate) {
  // The exchange is still recorded, and every later step on it fails CheckOpen.
  if (!delegate) ADD_FAILURE() << "Execute without a delegate";
  // Heap allocation keeps each ScriptedExchange at a fixed address, so references from exchange()
  // and last(), and pointers from open_exchanges(), survive later Execute calls.
  exchanges_.push_back(std::make_unique<ScriptedExchange>(
      std::move(request_context), std::move(delegate)));
  // The hook runs after recording, so inside it exchange_count() already includes this exchange
  // and last() returns it.
  if (on_execute_) on_execute_(*exchanges_.back());
}

ScriptedExchange& ScriptedHttpClient::exchange(size_t index) {
  if (index < exchanges_.size()) return *exchanges_[index];
  ADD_FAILURE() << "no exchange " << index << "; there are "
                << exchanges_.size();
  // On an empty client the dummy exchange is appended for good, so exchange_count() becomes 1
  // after that failed lookup.
  if (exchanges_.empty()) {
    exchanges_.push_back(
        std::make_unique<ScriptedExchange>(RequestContext(), nullptr));
  }
  return *exchanges_.back();
}

ScriptedExchange& ScriptedHttpClient::last() {
  // With no exchanges this asks for index 0, which fails and returns the dummy.
  return exchange(exchanges_.empty() ? 0 : exchanges_.size() - 1);
}

std::vector<RequestContext> ScriptedHttpClient::requests() const {
  std::vector<RequestContext> result;
  for (const auto& exchange : exchanges_) result.push_back(exchange->request());
  return result;
}

std::vector<ScriptedExchange*> ScriptedHttpClient::open_exchanges() {
  std::vector<ScriptedExchange*> result;
  for (const auto& exchange : exchanges_) {
    // The delegate check also leaves out exchanges recorded without a delegate, which are never
    // completed.
    if (!exchange->completed() && exchange->delegate() != nullptr) {
      result.push_back(exchange.get());
    }
  }
  return result;
}

void ScriptedHttpClient::OnExecute(
    std::function<void(ScriptedExchange&)> hook) {
  on_execute_ = std::move(hook);
}

}  // namespace testing
}  // namespace quarn
