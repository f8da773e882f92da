#pragma once

// Owning pointer to a GObject. The call site states where the reference comes from:
// adopt() takes a transfer-full reference (sinking a floating one), retain() adds one.

#include <glib-object.h>

#include <utility>

namespace platform::gtk {

template <class T>
class GObjectPtr {
 public:
  GObjectPtr() = default;
  static GObjectPtr adopt(T* object) {
    GObjectPtr ptr;
    if (object) {
      if (g_object_is_floating(object)) g_object_ref_sink(object);
      ptr.m_object = object;
    }
    return ptr;
  }
  static GObjectPtr retain(T* object) {
    GObjectPtr ptr;
    if (object) ptr.m_object = static_cast<T*>(g_object_ref(object));
    return ptr;
  }

  GObjectPtr(const GObjectPtr& other) : m_object(other.m_object) {
    if (m_object) g_object_ref(m_object);
  }
  GObjectPtr(GObjectPtr&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
  GObjectPtr& operator=(GObjectPtr other) noexcept {
    std::swap(m_object, other.m_object);
    return *this;
  }
  ~GObjectPtr() { reset(); }

  void reset() {
    if (m_object) g_object_unref(std::exchange(m_object, nullptr));
  }
  T* get() const { return m_object; }
  explicit operator bool() const = delete;  // compare get() with nullptr instead

 private:
  T* m_object = nullptr;
};

}  // namespace platform::gtk
