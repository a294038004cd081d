// Prints what the library offers: every schema file built into it, with its
// package and what it declares, as found in the generated descriptor pool.
#include <cstdio>

#include "google/protobuf/descriptor.h"
#include "quarn/schema_file_list.h"

int main() {
  const google::protobuf::DescriptorPool* pool =
      google::protobuf::DescriptorPool::generated_pool();
  int missing = 0;
  std::printf("quarn: %zu schema files\n", std::size(quarn::kSchemaFiles));
  for (const char* name : quarn::kSchemaFiles) {
    const google::protobuf::FileDescriptor* file = pool->FindFileByName(name);
    if (file == nullptr) {
      std::printf("  %-58s NOT REGISTERED\n", name);
      ++missing;
      continue;
    }
    std::printf("  %-58s %-42s %2d messages %2d enums %2d extensions\n", name,
                file->package().c_str(), file->message_type_count(),
                file->enum_type_count(), file->extension_count());
  }
  return missing == 0 ? 0 : 1;
}
