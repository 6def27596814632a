// The compositor's outputs and, while the screen is up, our surface on each: a layer surface on
// the overlay layer, anchored to all its edges, over the bars' exclusive zones, taking the
// keyboard; or, while the session is locked, a lock surface. An output's place and size come from
// xdg-output where the compositor offers it (logical pixels), else from its mode, scale and
// transform; its pixels are its mode's, turned with it. A surface's buffers are in the output's
// pixels: a viewport gives them the surface's logical size where the compositor offers
// wp_viewporter, else the buffer scale is the output's (integer) scale. A surface may show nothing
// before its first configure event; the compositor may close a layer surface (an output going
// away), and it is made again while the screen is up. Wayland has no primary output: the one at
// the layout's origin stands for it, else the first announced.
#pragma once

#include <wayland-client.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/backend/wayland/buffers.h"
#include "platform/backend/wayland/connection.h"
#include "platform/graphics/surface.h"

namespace platform::wayland {

struct Output {
  std::uint32_t globalName = 0;
  wl_output* output = nullptr;
  zxdg_output_v1* xdgOutput = nullptr;
  std::string name;
  // Where and how large it is in the compositor's layout, in logical pixels.
  int x = 0, y = 0, width = 0, height = 0;
  bool logical = false;  // from xdg-output (else from the mode and the scale)
  int modeWidth = 0, modeHeight = 0, scale = 1;
  std::int32_t transform = WL_OUTPUT_TRANSFORM_NORMAL;
  bool known = false;  // its first done event came

  // Our surface on it, while the screen is up: a layer surface, or a lock surface.
  wl_surface* surface = nullptr;
  zwlr_layer_surface_v1* layer = nullptr;
  ext_session_lock_surface_v1* lockSurface = nullptr;
  wp_viewport* viewport = nullptr;
  wp_fractional_scale_v1* fractional = nullptr;
  int preferredScale120 = 0;  // the fractional scale the compositor prefers, in 120ths; 0: none
  bool configured = false;
  bool ackPending = false;
  std::uint32_t serial = 0;
  int configuredWidth = 0, configuredHeight = 0;
  int surfaceWidth = 0, surfaceHeight = 0;  // the logical size the buffers were made for
  BufferPair buffers;
  wl_callback* frame = nullptr;
  Region pending;  // damage since the last commit
  bool closed = false;
  Rect placement;  // where the screen's content lies on this surface's buffers

  int LogicalWidth() const;
  int LogicalHeight() const;
  // Its size in pixels: its mode's, turned as the output is.
  int PixelWidth() const;
  int PixelHeight() const;
  // The size in pixels of buffers for a surface of `width` x `height` logical pixels on it,
  // `viewported` (any size) or not (a multiple of the output's scale).
  void BufferSize(int width, int height, bool viewported, int* bufferWidth,
                  int* bufferHeight) const;
};

class Outputs {
 public:
  explicit Outputs(Connection& connection) : connection_(connection) {}
  ~Outputs();
  Outputs(const Outputs&) = delete;
  Outputs& operator=(const Outputs&) = delete;

  // The registry's announcements: an output came (its wl_output bound, and its xdg-output where
  // the manager is there), one went (its surface with it).
  void Add(std::uint32_t name, std::uint32_t version);
  Output* Find(std::uint32_t name);
  void Remove(std::uint32_t name);
  // The xdg-output manager came: every output gets its xdg-output.
  void AttachXdgOutputs();

  Output* Primary();
  // The output whose layer surface `surface` is; nullptr for none.
  Output* OutputOf(wl_surface* surface);
  const std::vector<std::unique_ptr<Output>>& All() const { return outputs_; }

  // Our surface on `o`, asked for (it shows once configured): a lock surface of `lock`, else a
  // layer surface; nothing when it has one, was closed or is not known yet.
  void MakeSurface(Output& o, ext_session_lock_v1* lock);
  // Tells the compositor that `o`'s surface took its last configure event.
  void AckConfigure(Output& o);
  // Gives the surface's new buffers its logical size (a viewport, else the buffer scale).
  void SizeBuffers(Output& o);
  // The surface, its frame callback and its buffers go.
  void DestroySurface(Output& o);

 private:
  Connection& connection_;
  std::vector<std::unique_ptr<Output>> outputs_;
};

}  // namespace platform::wayland
