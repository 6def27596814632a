// Xlib and the toolkit's X11 layer (and its drawing, which brings Xlib in) for the desktop back
// end's own files: include them through this header only. Xlib defines a few macros whose
// names our headers use as identifiers (JsonWriter::Bool); they are undone here.
#pragma once

#include <FL/fl_draw.H>
#include <FL/x.H>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/scrnsaver.h>

// Xlib's boolean and status types, under names of their own.
using XlibBool = int;
using XlibStatus = int;
#undef Bool
#undef Status
