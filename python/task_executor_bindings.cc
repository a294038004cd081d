// quarn.client.base.task_executor: the executor interface the host implements
// to run the library's posted closures.
#include <cstdint>
#include <utility>

#include "client/base/closure.h"
#include "client/base/location.h"
#include "client/base/task_executor.h"
#include "python/bindings.h"
#include "python/library_call.h"

namespace py = pybind11;

namespace quarn {
namespace {

// Forwards ScheduleWork to the method of a Python subclass. The closure
// reaches Python as a callable that keeps it alive as long as the host keeps
// the callable; calling it runs the library's work on the calling thread, as
// a call into the library (see library_call.h).
class PyTaskExecutor : public TaskExecutor {
 public:
  void ScheduleWork(uint32_t delay_ms, const Location& location,
                    Closure schedule_work_closure) override {
    Closure closure = internal::AsLibraryCall(std::move(schedule_work_closure));
    PYBIND11_OVERRIDE_PURE(void, TaskExecutor, ScheduleWork, delay_ms, location,
                           closure);
  }
};

}  // namespace

void init_task_executor(py::module_& m) {
  m.doc() = "task_executor bindings.";

  py::class_<TaskExecutor, PyTaskExecutor>(
      m, "TaskExecutor",
      "This abstract class implements a basic executor that supports tracing "
      "of posted and executed tasks.  Clients should subclass this and "
      "implement ScheduleWork() at least.")
      .def(py::init<>(), "Constructor.")
      .def(
          "ScheduleWork",
          [](TaskExecutor& self, uint32_t delay_ms, const Location& location,
             Closure schedule_work_closure) {
            internal::RequireCallable(schedule_work_closure,
                                      "schedule_work_closure");
            self.ScheduleWork(delay_ms, location,
                              std::move(schedule_work_closure));
          },
          py::arg("delay_ms"), py::arg("location"),
          py::arg("schedule_work_closure"),
          "Schedules the provided closure to be run reasonably soon.");
}

}  // namespace quarn
