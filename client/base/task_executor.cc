/*
 * Starts a trace only when a tracer is present, so RunTask can call it with a null tracer and get
 * an empty Trace.
 */
#include "client/base/task_executor.h"

namespace quarn {

Trace MaybeStartTrace(Tracer* tracer, Location location, std::string name,
                      TraceArguments arguments) {
  if (tracer == nullptr) return Trace();
  return tracer->StartTrace(location, std::move(name), std::move(arguments));
}

}  // namespace quarn
