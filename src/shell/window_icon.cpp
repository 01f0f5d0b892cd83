/*
 * Looks up the embedded SVG mark, renders it through a gdk-pixbuf loader and hands the result to
 * GTK, giving up without an error at whichever stage fails.
 */
#include "shell/window_icon.hpp"

#include "app_manifest/asset_lookup.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>

namespace kavro::shell {
namespace {

constexpr int kIconSize = 16;

}  // namespace

void set_default_window_icon(const app_manifest::AppManifest& manifest) {
  const auto mark = app_manifest::resolve_asset("/favicon.svg", manifest);
  // An asset that comes back under another key is not the mark and must not reach the SVG loader.
  if (!mark || mark->key != "/favicon.svg") return;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("svg", nullptr);
  if (loader == nullptr) return;
  gdk_pixbuf_loader_set_size(loader, kIconSize, kIconSize);
  const bool written = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(mark->bytes.data()),
                                               mark->bytes.size(), nullptr) != FALSE;
  const bool closed = gdk_pixbuf_loader_close(loader, nullptr) != FALSE;
  GdkPixbuf* pixels = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (pixels != nullptr) {
    // The loader owns the pixels; both branches yield a reference of our own, so one unref fits
    // either.
    GdkPixbuf* rgba = gdk_pixbuf_get_has_alpha(pixels) ? GDK_PIXBUF(g_object_ref(pixels))
                                                       : gdk_pixbuf_add_alpha(pixels, FALSE, 0, 0, 0);
    gtk_window_set_default_icon(rgba);
    g_object_unref(rgba);
  }
  g_object_unref(loader);
}

}  // namespace kavro::shell
