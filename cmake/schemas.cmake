# Every schema file of the project, by path below the repository root (the import root).
# Order does not matter to protoc; the list is grouped by folder.
set(QUARN_SCHEMA_FILES
  apps/lumo/lumo.proto
  logs/proto/logs_annotations/logs_annotations.proto
  dataservice/proto/status.proto
  common/data/request_descriptor.proto
  dataservice/proto/dataservice_request_descriptor.proto
  dataservice/proto/date.proto
  dataservice/proto/formatting.proto
  dataservice/proto/promotion.proto
  dataservice/proto/delta_type.proto
  dataservice/proto/action_item.proto
  dataservice/proto/suggest.proto
  dataservice/proto/permission.proto
  dataservice/proto/item_suggest.proto
  dataservice/proto/approval.proto
  dataservice/proto/item.proto
  dataservice/proto/enterprise_metadata.proto
  dataservice/proto/query.proto
  client/proto/invalidations.proto
  client/proto/trace_event.proto
  client/proto/field_event.proto
  client/proto/cache_type.proto
  client/proto/zelto_api_options.proto
  client/proto/options.proto
  api/media.proto
  api/authz.proto
  api/visibility.proto
  api/http.proto
  api/annotations.proto
  connection/v1alpha1/connection_api.proto
  rpc/status.proto
  rpc/stream_body.proto
  storage/vorsk/annotations/proto/retention_annotations.proto
  storage/vorsk/annotations/proto/semantic_annotations.proto
  apps/framework/data/caching_annotations.proto
)

set(QUARN_GEN_DIR ${PROJECT_BINARY_DIR}/gen)
file(MAKE_DIRECTORY ${QUARN_GEN_DIR})

# The generated code registers each file with the generated pool from a static
# initializer. A plain static archive would drop the objects that nothing references,
# and their files with them, so consumers link the archive whole (see quarn_schemas).
add_library(quarn_schemas_archive STATIC ${QUARN_SCHEMA_FILES})
# SYSTEM: generated headers may use deprecated declarations of their own files.
target_include_directories(quarn_schemas_archive SYSTEM PUBLIC ${QUARN_GEN_DIR})
target_link_libraries(quarn_schemas_archive PUBLIC protobuf::libprotobuf)
# Generated code is not ours to warn about.
target_compile_options(quarn_schemas_archive PRIVATE -w)
if(QUARN_SANITIZE)
  # The generated code is protoc's, not ours: instrumenting it finds nothing of ours
  # and costs most of the sanitizer build's compile time. Code that includes its
  # headers is still instrumented.
  target_compile_options(quarn_schemas_archive PRIVATE -fno-sanitize=all -g0)
endif()
protobuf_generate(
  TARGET quarn_schemas_archive
  LANGUAGE cpp
  IMPORT_DIRS ${PROJECT_SOURCE_DIR}
  PROTOC_OUT_DIR ${QUARN_GEN_DIR})

add_library(quarn_schemas INTERFACE)
target_link_libraries(quarn_schemas INTERFACE
  "$<LINK_LIBRARY:WHOLE_ARCHIVE,quarn_schemas_archive>" protobuf::libprotobuf)
target_include_directories(quarn_schemas SYSTEM INTERFACE ${QUARN_GEN_DIR})

# The list above, for code that reports or checks what is registered.
set(_names "")
foreach(f IN LISTS QUARN_SCHEMA_FILES)
  string(APPEND _names "    \"${f}\",\n")
endforeach()
file(CONFIGURE OUTPUT ${QUARN_GEN_DIR}/quarn/schema_file_list.h CONTENT
"// Generated from cmake/schemas.cmake: every schema file built into quarn_schemas.
#ifndef QUARN_SCHEMA_FILE_LIST_H_
#define QUARN_SCHEMA_FILE_LIST_H_
namespace quarn {
inline constexpr const char* kSchemaFiles[] = {
${_names}};
}  // namespace quarn
#endif  // QUARN_SCHEMA_FILE_LIST_H_
")
