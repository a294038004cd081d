// The base of runtime classes that live under shared ownership.
//
// Such an object is always created with std::make_shared (object and reference
// count in one allocation) and can hand out further shared references to
// itself:
//
//   class Worker : public RefCounted<Worker> { ... };
//   std::shared_ptr<Worker> worker = std::make_shared<Worker>();
//   std::shared_ptr<Worker> again = worker->shared_from_this();
#ifndef QUARN_CLIENT_BASE_REF_COUNTED_H_
#define QUARN_CLIENT_BASE_REF_COUNTED_H_

#include <memory>

namespace quarn {

// Carries the object's weak reference to itself and a virtual destructor.
// REQUIRES: shared_from_this() only while a shared reference to the object
// exists.
template <typename T>
class RefCounted : public std::enable_shared_from_this<T> {
 public:
  virtual ~RefCounted() = default;

 protected:
  RefCounted() = default;
};

}  // namespace quarn

#endif  // QUARN_CLIENT_BASE_REF_COUNTED_H_
