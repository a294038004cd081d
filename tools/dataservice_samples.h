// Sample messages of the data service's shared schemas for schema_peer_tool.
// The Python side (python/tests/test_schema_peer_dataservice.py) builds the
// same values with its own generated classes.
#ifndef QUARN_TOOLS_DATASERVICE_SAMPLES_H_
#define QUARN_TOOLS_DATASERVICE_SAMPLES_H_

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "google/protobuf/message.h"

namespace quarn {
namespace schema_peer {

using SampleFactory =
    std::function<std::unique_ptr<google::protobuf::Message>()>;

// Adds one sample per case name to `samples`; names already present are kept.
void AddDataserviceSamples(std::map<std::string, SampleFactory>* samples);

}  // namespace schema_peer
}  // namespace quarn

#endif  // QUARN_TOOLS_DATASERVICE_SAMPLES_H_
