// File: platform/foundation/ns_object.h
//
// The object conventions of the platform stand-in. Every framework object derives from
// NSObject and lives in a std::shared_ptr: a shared_ptr is a strong reference, a
// std::weak_ptr is a weak one, and a null pointer is an absent object (nil). Objects are
// created by a class's static factory or by std::make_shared; a class that needs to hand
// out references to itself uses selfAs<T>().
//
// Thread contract: reference counting is thread-safe; an object's own state is not,
// unless its header says so.

#pragma once

#include <memory>

namespace platform {

class NSObject : public std::enable_shared_from_this<NSObject> {
 public:
  NSObject(const NSObject&) = delete;
  NSObject& operator=(const NSObject&) = delete;
  virtual ~NSObject() = default;

 protected:
  NSObject() = default;

  // A strong reference to this object as one of its own classes. Only valid while some
  // shared_ptr owns the object, as in Objective-C's `self` inside a method.
  template <class T>
  std::shared_ptr<T> selfAs() {
    return std::static_pointer_cast<T>(shared_from_this());
  }
  template <class T>
  std::shared_ptr<const T> selfAs() const {
    return std::static_pointer_cast<const T>(shared_from_this());
  }
};

}  // namespace platform
