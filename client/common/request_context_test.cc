/*
 * Checks that a default RequestContext describes a GET with no body, headers or limits. It also
 * checks that a copy keeps every field, including header order and repeated names, and is
 * unaffected by later changes to the source.
 */
#include "client/common/request_context.h"

#include <string>
#include <utility>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace quarn {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

TEST(RequestContextTest, DefaultsDescribeAPlainGet) {
  const RequestContext request;
  EXPECT_EQ(request.http_method, GET);
  EXPECT_EQ(request.url, "");
  EXPECT_FALSE(request.has_body_data_sender);
  EXPECT_FALSE(request.has_async_data_reader);
  EXPECT_EQ(request.request_body_size, -1);
  EXPECT_THAT(request.headers, IsEmpty());
  EXPECT_FALSE(request.low_priority);
  EXPECT_EQ(request.max_idle_seconds, -1);
}

TEST(RequestContextTest, CopyIsEqualAndOwnsItsHeaders) {
  RequestContext request;
  request.http_method = POST;
  request.url = "https://example.com/a";
  request.has_body_data_sender = true;
  request.has_async_data_reader = true;
  // 2^40 does not fit in 32 bits, so this shows the body size keeps its full 64-bit value.
  request.request_body_size = int64_t{1} << 40;
  request.headers = {{"B", "2"}, {"A", "1"}, {"B", "3"}};
  request.low_priority = true;
  request.max_idle_seconds = 7200;

  RequestContext copy(request);
  // Changing and growing the source's headers after the copy must leave the copy's three pairs
  // untouched, which shows the copy has its own vector and strings.
  request.headers[0].second = "changed";
  request.headers.emplace_back("C", "4");

  EXPECT_EQ(copy.http_method, POST);
  EXPECT_EQ(copy.url, "https://example.com/a");
  EXPECT_TRUE(copy.has_body_data_sender);
  EXPECT_TRUE(copy.has_async_data_reader);
  EXPECT_EQ(copy.request_body_size, int64_t{1} << 40);
  // Order and repeated names are kept.
  EXPECT_THAT(copy.headers,
              ElementsAre(Pair("B", "2"), Pair("A", "1"), Pair("B", "3")));
  EXPECT_TRUE(copy.low_priority);
  EXPECT_EQ(copy.max_idle_seconds, 7200);
}

}  // namespace
}  // namespace quarn
