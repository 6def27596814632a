/*
 * Keeps an Output for each wl_output added, together with the surface that covers it. The
 * listeners only record an event's values in the Output passed as their data; the methods of
 * Outputs make the requests. Add binds an output, MakeSurface gives it a lock or layer surface
 * once something is known about it, and AckConfigure answers the serial a configure event left
 * behind. The listeners hold plain pointers to each Output, so it must stay at its address until
 * its protocol objects are destroyed.
 */
#include "platform/backend/wayland/outputs.h"

#include <algorithm>

#include "platform/backend/wayland/listeners.h"

namespace platform::wayland {

namespace {

void OutputGeometry(void* data, wl_output*, std::int32_t x, std::int32_t y, std::int32_t,
                    std::int32_t, std::int32_t, const char*, const char*, std::int32_t transform) {
  auto* o = static_cast<Output*>(data);
  // A position from xdg_output is in the compositor's logical layout and takes precedence, so a
  // later geometry event must not overwrite it.
  if (!o->logical) {
    o->x = x;
    o->y = y;
  }
  o->transform = transform;
}
void OutputMode(void* data, wl_output*, std::uint32_t flags, std::int32_t width,
                std::int32_t height, std::int32_t) {
  auto* o = static_cast<Output*>(data);
  // An output may list several modes, and only the current one counts. Its size is in hardware
  // pixels before the transform, which the size methods apply later.
  if (flags & WL_OUTPUT_MODE_CURRENT) {
    o->modeWidth = width;
    o->modeHeight = height;
  }
}
void OutputDone(void* data, wl_output*) {
  // Primary and MakeSurface pass over an output until this or `logical` is set.
  static_cast<Output*>(data)->known = true;
}
void OutputScale(void* data, wl_output*, std::int32_t factor) {
  auto* o = static_cast<Output*>(data);
  // The scale is used as a factor and a divisor, so it is kept at 1 or more.
  o->scale = std::max(1, factor);
}
void OutputName(void* data, wl_output*, const char* name) {
  try {
    static_cast<Output*>(data)->name = name ? name : "";
  } catch (...) {
    SayDropped("an output's name");
  }
}
void OutputDescription(void*, wl_output*, const char*) {}

const wl_output_listener kOutputListener = [] {
  wl_output_listener l{};
  l.geometry = OutputGeometry;
  l.mode = OutputMode;
  l.done = OutputDone;
  l.scale = OutputScale;
  l.name = OutputName;
  l.description = OutputDescription;
  return l;
}();

void XdgPosition(void* data, zxdg_output_v1*, std::int32_t x, std::int32_t y) {
  auto* o = static_cast<Output*>(data);
  o->x = x;
  o->y = y;
  o->logical = true;
}
void XdgSize(void* data, zxdg_output_v1*, std::int32_t width, std::int32_t height) {
  auto* o = static_cast<Output*>(data);
  o->width = width;
  o->height = height;
  o->logical = true;
}
void XdgDone(void*, zxdg_output_v1*) {}
void XdgName(void*, zxdg_output_v1*, const char*) {}
void XdgDescription(void*, zxdg_output_v1*, const char*) {}

const zxdg_output_v1_listener kXdgOutputListener = [] {
  zxdg_output_v1_listener l{};
  l.logical_position = XdgPosition;
  l.logical_size = XdgSize;
  l.done = XdgDone;
  l.name = XdgName;
  l.description = XdgDescription;
  return l;
}();

void LayerConfigure(void* data, zwlr_layer_surface_v1*, std::uint32_t serial, std::uint32_t width,
                    std::uint32_t height) {
  auto* o = static_cast<Output*>(data);
  // Only the newest serial is kept. When two configure events come before AckConfigure runs,
  // acknowledging the second covers the first as well.
  o->serial = serial;
  o->ackPending = true;
  o->configured = true;
  o->configuredWidth = int(width);
  o->configuredHeight = int(height);
}
void LayerClosed(void* data, zwlr_layer_surface_v1*) {
  static_cast<Output*>(data)->closed = true;
}

const zwlr_layer_surface_v1_listener kLayerListener = [] {
  zwlr_layer_surface_v1_listener l{};
  l.configure = LayerConfigure;
  l.closed = LayerClosed;
  return l;
}();

void LockConfigure(void* data, ext_session_lock_surface_v1*, std::uint32_t serial,
                   std::uint32_t width, std::uint32_t height) {
  // A lock surface's configure event carries the same values, so the layer's handler stores them;
  // it does not use its proxy argument, hence the null.
  LayerConfigure(data, nullptr, serial, width, height);
}

const ext_session_lock_surface_v1_listener kLockSurfaceListener = [] {
  ext_session_lock_surface_v1_listener l{};
  l.configure = LockConfigure;
  return l;
}();

void PreferredScale(void* data, wp_fractional_scale_v1*, std::uint32_t scale) {
  auto* o = static_cast<Output*>(data);
  // The protocol counts in 120ths: 180 stands for a scale of 1.5.
  o->preferredScale120 = int(scale);
}

const wp_fractional_scale_v1_listener kFractionalListener = [] {
  wp_fractional_scale_v1_listener l{};
  l.preferred_scale = PreferredScale;
  return l;
}();

void AttachXdgOutput(zxdg_output_manager_v1* manager, Output& o) {
  o.xdgOutput = zxdg_output_manager_v1_get_xdg_output(manager, o.output);
  zxdg_output_v1_add_listener(o.xdgOutput, &kXdgOutputListener, &o);
}

}  // namespace

int Output::LogicalWidth() const {
  if (logical) return width;
  // Odd transforms are the quarter turns, flipped or not, and swap the sides. A 1920 x 1080 mode
  // with transform 1 and scale 2 is 540 wide and 960 high.
  const bool turned = transform & 1;
  return std::max(1, (turned ? modeHeight : modeWidth) / std::max(1, scale));
}

int Output::LogicalHeight() const {
  if (logical) return height;
  const bool turned = transform & 1;
  return std::max(1, (turned ? modeWidth : modeHeight) / std::max(1, scale));
}

int Output::PixelWidth() const {
  // Without a mode the pixels are estimated from the logical size and the whole-number scale.
  if (modeWidth <= 0 || modeHeight <= 0) return LogicalWidth() * std::max(1, scale);
  return (transform & 1) ? modeHeight : modeWidth;
}

int Output::PixelHeight() const {
  if (modeWidth <= 0 || modeHeight <= 0) return LogicalHeight() * std::max(1, scale);
  return (transform & 1) ? modeWidth : modeHeight;
}

// Chooses the buffer's pixels for a surface of the given logical size. Fractions need a viewport:
// at a preferred scale of 180, a surface of 801 x 600 that is not the whole output gets (801 * 180
// + 60) / 120 = 1202 by 900, the 60 rounding to the nearest pixel.
void Output::BufferSize(int width, int height, bool viewported, int* bufferWidth,
                        int* bufferHeight) const {
  const int factor = std::max(1, scale);
  if (!viewported) {
    // The buffer scale is a whole number, and the buffers a multiple of it.
    *bufferWidth = std::max(1, width) * factor;
    *bufferHeight = std::max(1, height) * factor;
  } else if (width == LogicalWidth() && height == LogicalHeight()) {
    // The whole output: its own pixels.
    *bufferWidth = PixelWidth();
    *bufferHeight = PixelHeight();
  } else if (preferredScale120 > 0) {
    *bufferWidth = (width * preferredScale120 + 60) / 120;
    *bufferHeight = (height * preferredScale120 + 60) / 120;
  } else {
    *bufferWidth = width * factor;
    *bufferHeight = height * factor;
  }
  *bufferWidth = std::max(1, *bufferWidth);
  *bufferHeight = std::max(1, *bufferHeight);
}

Outputs::~Outputs() {
  for (auto& o : outputs_) {
    DestroySurface(*o);
    if (o->xdgOutput) zxdg_output_v1_destroy(o->xdgOutput);
    if (o->output) wl_output_destroy(o->output);
  }
}

void Outputs::Add(std::uint32_t name, std::uint32_t version) {
  auto o = std::make_unique<Output>();
  o->globalName = name;
  // Binds version 4 at most, the last one kOutputListener has functions for, and no more than the
  // compositor offers, as asking for more is a protocol error.
  o->output = static_cast<wl_output*>(
      wl_registry_bind(connection_.Registry(), name, &wl_output_interface, std::min(version, 4u)));
  wl_output_add_listener(o->output, &kOutputListener, o.get());
  // Globals arrive in no fixed order. If the manager is not bound yet, AttachXdgOutputs makes up
  // for it later.
  if (zxdg_output_manager_v1* manager = connection_.Bound().xdgOutputManager)
    AttachXdgOutput(manager, *o);
  // Moving the unique_ptr leaves the Output where it is, so the pointer given to the listeners
  // stays good.
  outputs_.push_back(std::move(o));
}

void Outputs::AttachXdgOutputs() {
  // The manager must be bound by now. Outputs that already have an xdg_output are skipped, so a
  // repeated call adds nothing.
  zxdg_output_manager_v1* manager = connection_.Bound().xdgOutputManager;
  for (auto& o : outputs_)
    if (!o->xdgOutput) AttachXdgOutput(manager, *o);
}

Output* Outputs::Find(std::uint32_t name) {
  for (auto& o : outputs_)
    if (o->globalName == name) return o.get();
  return nullptr;
}

void Outputs::Remove(std::uint32_t name) {
  for (auto it = outputs_.begin(); it != outputs_.end(); ++it) {
    Output& o = **it;
    if (o.globalName != name) continue;
    DestroySurface(o);
    if (o.xdgOutput) zxdg_output_v1_destroy(o.xdgOutput);
    if (o.output) {
      // The release request exists from version 3 on and tells the compositor; for older versions
      // only the client's own proxy can be destroyed.
      if (wl_proxy_get_version(reinterpret_cast<wl_proxy*>(o.output)) >= 3)
        wl_output_release(o.output);
      else
        wl_output_destroy(o.output);
    }
    // This frees the Output and invalidates both `it` and `o`, so the loop must not go on.
    outputs_.erase(it);
    return;
  }
}

Output* Outputs::Primary() {
  // The one at the origin of the layout, else the first the compositor announced.
  Output* first = nullptr;
  for (auto& o : outputs_) {
    // An output that has reported nothing yet has no position worth comparing with the origin.
    if (!o->known && !o->logical) continue;
    if (!first) first = o.get();
    if (o->x == 0 && o->y == 0) return o.get();
  }
  return first;
}

Output* Outputs::OutputOf(wl_surface* surface) {
  for (auto& o : outputs_)
    if (o->surface && o->surface == surface) return o.get();
  return nullptr;
}

void Outputs::MakeSurface(Output& o, ext_session_lock_v1* lock) {
  // A second call makes no second surface. `closed` is not reset by DestroySurface, so an output
  // whose layer surface the compositor closed gets no new one here.
  if (o.surface || o.closed || !(o.known || o.logical)) return;
  const Globals& g = connection_.Bound();
  o.surface = wl_compositor_create_surface(g.compositor);
  if (g.viewporter) o.viewport = wp_viewporter_get_viewport(g.viewporter, o.surface);
  if (g.fractionalScale) {
    o.fractional =
        wp_fractional_scale_manager_v1_get_fractional_scale(g.fractionalScale, o.surface);
    wp_fractional_scale_v1_add_listener(o.fractional, &kFractionalListener, &o);
  }
  if (lock) {
    // The lock surface covers its output; the compositor tells its size, and gives it the input.
    o.lockSurface = ext_session_lock_v1_get_lock_surface(lock, o.surface, o.output);
    ext_session_lock_surface_v1_add_listener(o.lockSurface, &kLockSurfaceListener, &o);
    // No commit here: a lock surface is sent its configure event without one, and committing
    // before acknowledging it is a protocol error.
    return;
  }
  // No input region set: the whole surface takes the pointer.
  o.layer = zwlr_layer_shell_v1_get_layer_surface(g.layerShell, o.surface, o.output,
                                                  ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, "vistaloop");
  zwlr_layer_surface_v1_add_listener(o.layer, &kLayerListener, &o);
  zwlr_layer_surface_v1_set_anchor(
      o.layer, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                   ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
  // Zero leaves the size to the compositor, which the protocol permits only because opposite edges
  // are anchored above.
  zwlr_layer_surface_v1_set_size(o.layer, 0, 0);
  // Over the bars and panels too: their exclusive zones do not move us.
  zwlr_layer_surface_v1_set_exclusive_zone(o.layer, -1);
  zwlr_layer_surface_v1_set_keyboard_interactivity(
      o.layer, ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE);
  // The first commit, with no buffer, asks for the first configure event.
  wl_surface_commit(o.surface);
}

void Outputs::AckConfigure(Output& o) {
  // Each serial is acknowledged once, and this must come before the commit that answers the
  // configure event.
  if (!o.ackPending) return;
  if (o.layer) zwlr_layer_surface_v1_ack_configure(o.layer, o.serial);
  if (o.lockSurface) ext_session_lock_surface_v1_ack_configure(o.lockSurface, o.serial);
  o.ackPending = false;
}

void Outputs::SizeBuffers(Output& o) {
  if (o.viewport) {
    // The viewport stretches a buffer of any size to the surface's logical size, so the buffer
    // scale is left alone.
    wp_viewport_set_destination(o.viewport, o.surfaceWidth, o.surfaceHeight);
    return;
  }
  // Without a viewport the buffers are the size times the buffer scale (BufferSize).
  wl_surface_set_buffer_scale(o.surface, std::max(1, o.scale));
}

void Outputs::DestroySurface(Output& o) {
  // The objects built on the surface go before the wl_surface itself, as the protocols ask of a
  // role object. Each pointer is cleared, so a second call does nothing more to it and MakeSurface
  // can start afresh.
  if (o.frame) wl_callback_destroy(o.frame);
  o.frame = nullptr;
  if (o.fractional) wp_fractional_scale_v1_destroy(o.fractional);
  o.fractional = nullptr;
  // The preferred scale was told for this surface; at 0, BufferSize does without it until a new
  // surface hears its own.
  o.preferredScale120 = 0;
  if (o.viewport) wp_viewport_destroy(o.viewport);
  o.viewport = nullptr;
  if (o.layer) zwlr_layer_surface_v1_destroy(o.layer);
  o.layer = nullptr;
  if (o.lockSurface) ext_session_lock_surface_v1_destroy(o.lockSurface);
  o.lockSurface = nullptr;
  if (o.surface) wl_surface_destroy(o.surface);
  o.surface = nullptr;
  o.buffers.Free();
  // Clearing ackPending keeps an old serial from being acknowledged on the next surface.
  o.configured = o.ackPending = false;
  o.surfaceWidth = o.surfaceHeight = 0;
  o.pending.Clear();
}

}  // namespace platform::wayland
