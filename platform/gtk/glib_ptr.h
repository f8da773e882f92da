#pragma once

// Owning pointers for GLib's own types, so that no raw ref/unref pair is written by hand.
//
// GUniquePtr<T>: sole owner of memory GLib hands over (gchar*, gchar**, GError*), freed with
// the type's own free function.
// GRefPtr<T>: a counted reference to a GLib type with ref/unref (GBytes, GMainContext,
// GSource); GObjectPtr (gobject_ptr.h) is the same for GObjects. The call site says where
// the reference comes from: adopt() takes one the caller was given, retain() adds one.

#include <glib.h>

#include <memory>
#include <utility>

namespace platform::gtk {

template <class T>
struct GFree;
template <>
struct GFree<gchar> {
  void operator()(gchar* text) const { g_free(text); }
};
template <>
struct GFree<gchar*> {
  void operator()(gchar** strings) const { g_strfreev(strings); }
};
template <>
struct GFree<GError> {
  void operator()(GError* error) const { g_error_free(error); }
};

template <class T>
using GUniquePtr = std::unique_ptr<T, GFree<T>>;

template <class T>
struct GRefTraits;
template <>
struct GRefTraits<GBytes> {
  static void ref(GBytes* bytes) { g_bytes_ref(bytes); }
  static void unref(GBytes* bytes) { g_bytes_unref(bytes); }
  static void adopted(GBytes*) {}
};
template <>
struct GRefTraits<GMainContext> {
  static void ref(GMainContext* context) { g_main_context_ref(context); }
  static void unref(GMainContext* context) { g_main_context_unref(context); }
  static void adopted(GMainContext*) {}
};
template <>
struct GRefTraits<GSource> {
  static void ref(GSource* source) { g_source_ref(source); }
  static void unref(GSource* source) { g_source_unref(source); }
  static void adopted(GSource*) {}
};

// A counted reference; Traits say how to add and drop one, and what adopting one means.
template <class T, class Traits>
class RefPtr {
 public:
  RefPtr() = default;
  static RefPtr adopt(T* object) {
    RefPtr ptr;
    if (object) Traits::adopted(object);
    ptr.m_object = object;
    return ptr;
  }
  static RefPtr retain(T* object) {
    RefPtr ptr;
    if (object) Traits::ref(object);
    ptr.m_object = object;
    return ptr;
  }

  RefPtr(const RefPtr& other) : m_object(other.m_object) {
    if (m_object) Traits::ref(m_object);
  }
  RefPtr(RefPtr&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
  RefPtr& operator=(RefPtr other) noexcept {
    std::swap(m_object, other.m_object);
    return *this;
  }
  ~RefPtr() { reset(); }

  void reset() {
    if (m_object) Traits::unref(std::exchange(m_object, nullptr));
  }
  T* get() const { return m_object; }
  explicit operator bool() const = delete;  // compare get() with nullptr instead

 private:
  T* m_object = nullptr;
};

template <class T>
using GRefPtr = RefPtr<T, GRefTraits<T>>;

}  // namespace platform::gtk
