// Encodes and checks sample messages so that an independent implementation (the
// Python protobuf runtime, see python/tests/test_schema_peer.py) can show that
// it reads our bytes and that we read its bytes.
//
//   schema_peer_tool encode CASE     prints the hex encoding of CASE's sample
//   schema_peer_tool check CASE HEX  exits 0 when HEX decodes to CASE's sample
//
// The samples here and in the Python test are the same values, written twice on
// purpose: each side builds them with its own generated classes.
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "client/proto/invalidations.pb.h"
#include "connection/v1alpha1/connection_api.pb.h"
#include "google/protobuf/io/coded_stream.h"
#include "google/protobuf/io/zero_copy_stream_impl_lite.h"
#include "google/protobuf/util/message_differencer.h"
#include "rpc/stream_body.pb.h"
#include "tools/dataservice_samples.h"
#include "tools/item_samples.h"
#include "tools/query_samples.h"

namespace {

namespace v1 = corvane::hollyrun::vpm::connection::v1alpha1;
using google::protobuf::Message;

// The client id and security token are digit strings, not numbers; the version text carries
// non-ASCII bytes.
std::unique_ptr<Message> Credentials() {
  auto m = std::make_unique<quarn::KpmCredentials>();
  m->set_client_id("4321098765432109876");
  m->set_security_token("8765432109876543210");
  m->set_version_info("version-\xc3\xa9-1");
  return m;
}

std::unique_ptr<Message> Token() {
  auto m = std::make_unique<quarn::KpmToken>();
  m->set_value("tok:APA91b-xyz_0123");
  m->set_creation_time_ms(1765700000123);
  return m;
}

// Deterministic, so that map entries have one order on both sides.
std::string SerializeDeterministic(const Message& message) {
  std::string bytes;
  google::protobuf::io::StringOutputStream stream(&bytes);
  google::protobuf::io::CodedOutputStream coded(&stream);
  coded.SetSerializationDeterministic(true);
  message.SerializeToCodedStream(&coded);
  // Trim shrinks the string to the bytes actually written; the stream grows the string ahead of
  // its writes, so without it the returned bytes could carry an unwritten tail.
  coded.Trim();
  return bytes;
}

// Builds a downstream response whose data map has two entries; StreamBody stores its serialized
// bytes, so both sides must produce the same map order to get the same bytes.
v1::ConnectDownstreamResponse Downstream(const std::string& id,
                                         const std::string& version) {
  v1::ConnectDownstreamResponse response;
  v1::Message* message = response.mutable_message();
  message->set_message_id(id);
  message->mutable_create_time()->set_seconds(1765700000);
  message->mutable_create_time()->set_nanos(500);
  message->mutable_expire_time()->set_seconds(1768300000);
  (*message->mutable_data())["version"] = version;
  (*message->mutable_data())["topic"] = "changelog/user";
  // The length 3 keeps the leading NUL byte.
  message->set_binary_data(std::string("\x00\xff\x10", 3));
  message->set_topic("changelog/user");
  return response;
}

// The two responses are stored as raw byte strings, so for check to pass, the peer's encoding of
// them must be identical byte for byte.
std::unique_ptr<Message> StreamBody() {
  auto m = std::make_unique<corvane::rpc::StreamBody>();
  m->add_messages(SerializeDeterministic(Downstream("msg-1", "17")));
  m->add_messages(SerializeDeterministic(Downstream("msg-2", "18")));
  // An empty element in the noop list.
  m->add_noop(std::string());
  m->mutable_status()->set_code(3);
  m->mutable_status()->set_message("partial");
  return m;
}

std::unique_ptr<Message> AckRequest() {
  auto m = std::make_unique<v1::AckRequest>();
  m->mutable_ack()->set_message_id("msg-1");
  return m;
}

const std::map<std::string, std::function<std::unique_ptr<Message>()>>&
Samples() {
  // The map is allocated once and never freed, so the returned reference stays valid until the
  // process exits.
  static const auto* samples =
      new std::map<std::string, std::function<std::unique_ptr<Message>()>>{
          {"credentials", Credentials},
          {"token", Token},
          {"stream_body", StreamBody},
          {"ack_request", AckRequest},
      };
  return *samples;
}

// The samples above and those of the data service's shared schemas.
const std::map<std::string, quarn::schema_peer::SampleFactory>& AllSamples() {
  // The lambda runs once, on the first call. The tool's own cases are copied in first, and each
  // adder keeps existing names, so for a duplicate name the earliest source wins: these samples,
  // then the data service, item and query samples, in that order.
  static const auto* all = [] {
    auto* all =
        new std::map<std::string, quarn::schema_peer::SampleFactory>(Samples());
    quarn::schema_peer::AddDataserviceSamples(all);
    quarn::schema_peer::AddItemSamples(all);
    quarn::schema_peer::AddQuerySamples(all);
    return all;
  }();
  return *all;
}

// Lowercase, two digits per byte, high nibble first: byte 0xa5 becomes "a5". Iterating as unsigned
// char keeps c >> 4 within 0 to 15 for bytes of 0x80 and above.
std::string ToHex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 0xf]);
  }
  return out;
}

// Accepts only lowercase hex of even length; uppercase digits or an odd count return false. Bytes
// are appended to `out`, so "0aff" appends 0x0a and 0xff, and an empty input succeeds with nothing
// appended. On a bad pair, bytes before it stay appended.
bool FromHex(const char* hex, std::string* out) {
  size_t n = std::strlen(hex);
  if (n % 2 != 0) return false;
  auto nibble = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  for (size_t i = 0; i < n; i += 2) {
    int high = nibble(hex[i]);
    int low = nibble(hex[i + 1]);
    if (high < 0 || low < 0) return false;
    out->push_back(static_cast<char>(high << 4 | low));
  }
  return true;
}

int Usage() {
  std::fprintf(stderr,
               "usage: schema_peer_tool encode CASE | check CASE HEX\n");
  return 2;
}

}  // namespace

// Exits with 0 on success, 1 when check cannot parse or finds a difference, and 2 for usage errors
// and unknown cases. The case is looked up before the command is examined, so an unknown case is
// reported even when the command is wrong.
int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string command = argv[1];
  auto it = AllSamples().find(argv[2]);
  if (it == AllSamples().end()) {
    std::fprintf(stderr, "unknown case: %s\n", argv[2]);
    return 2;
  }
  // One fresh sample serves either as the value to encode or as the expected value for check.
  std::unique_ptr<Message> sample = it->second();
  if (command == "encode" && argc == 3) {
    std::printf("%s\n", ToHex(SerializeDeterministic(*sample)).c_str());
    return 0;
  }
  if (command == "check" && argc == 4) {
    std::string bytes;
    if (!FromHex(argv[3], &bytes)) return Usage();
    // New returns an empty message of the sample's concrete type, so the bytes are parsed with the
    // same schema.
    std::unique_ptr<Message> parsed(sample->New());
    if (!parsed->ParseFromString(bytes)) {
      std::fprintf(stderr, "parse failed\n");
      return 1;
    }
    std::string difference;
    google::protobuf::util::MessageDifferencer differencer;
    // The report target must be set before Compare so that the differences are written into
    // `difference`.
    differencer.ReportDifferencesToString(&difference);
    if (!differencer.Compare(*sample, *parsed)) {
      std::fprintf(stderr, "differs from the sample:\n%s", difference.c_str());
      return 1;
    }
    return 0;
  }
  // Reached by any other command, or by a known command with the wrong number of arguments.
  return Usage();
}
