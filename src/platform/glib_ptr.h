// Owning pointers for GLib and GObject values (Linux only): each is released
// on every way out of the scope that holds it. The system bus here and the
// window shell above use the same ones.
#pragma once

#include <glib-object.h>

#include <memory>

namespace qm::platform {

struct GObjectUnref {
  void operator()(gpointer p) const noexcept { g_object_unref(p); }
};
struct GFree {
  void operator()(gpointer p) const noexcept { g_free(p); }
};
struct GBytesUnref {
  void operator()(GBytes* p) const noexcept { g_bytes_unref(p); }
};
struct GErrorFree {
  void operator()(GError* p) const noexcept { g_error_free(p); }
};
struct GVariantUnref {
  void operator()(GVariant* p) const noexcept { g_variant_unref(p); }
};

// A reference to a GObject (any type derived from it) that this scope owns.
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;
using GCharPtr = std::unique_ptr<char, GFree>;
using GBytesPtr = std::unique_ptr<GBytes, GBytesUnref>;
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;
using GVariantPtr = std::unique_ptr<GVariant, GVariantUnref>;

}  // namespace qm::platform
