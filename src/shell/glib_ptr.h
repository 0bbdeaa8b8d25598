// Owning pointers for the GLib, GObject and cairo values that the window
// takes over: each is released on every way out of the scope that holds it.
#pragma once

#include <cairo.h>
#include <glib-object.h>

#include <memory>

namespace qm::shell {

struct GObjectUnref {
  void operator()(gpointer p) const { g_object_unref(p); }
};
struct GFree {
  void operator()(gpointer p) const { g_free(p); }
};
struct GBytesUnref {
  void operator()(GBytes* p) const { g_bytes_unref(p); }
};
struct GErrorFree {
  void operator()(GError* p) const { g_error_free(p); }
};
struct CairoSurfaceDestroy {
  void operator()(cairo_surface_t* p) const { cairo_surface_destroy(p); }
};

// A reference to a GObject (any type derived from it) that this scope owns.
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;
using GCharPtr = std::unique_ptr<char, GFree>;
using GBytesPtr = std::unique_ptr<GBytes, GBytesUnref>;
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;
using CairoSurfacePtr = std::unique_ptr<cairo_surface_t, CairoSurfaceDestroy>;

}  // namespace qm::shell
