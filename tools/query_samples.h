// Sample messages of the query and client-options schemas for
// schema_peer_tool. The Python side (python/tests/test_schema_peer_query.py)
// builds the same values with its own generated classes.
#ifndef QUARN_TOOLS_QUERY_SAMPLES_H_
#define QUARN_TOOLS_QUERY_SAMPLES_H_

#include <map>
#include <string>

#include "tools/dataservice_samples.h"

namespace quarn {
namespace schema_peer {

// Adds one sample per case name to `samples`; names already present are kept.
void AddQuerySamples(std::map<std::string, SampleFactory>* samples);

}  // namespace schema_peer
}  // namespace quarn

#endif  // QUARN_TOOLS_QUERY_SAMPLES_H_
