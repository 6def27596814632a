// Xlib and the toolkit's X11 layer for the desktop back end's own files. Xlib defines a few
// macros whose names our headers use as identifiers; they are undone here, so this header may
// be included before or after ours.
#pragma once

#include <FL/x.H>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/scrnsaver.h>

// Xlib's boolean and status types, under names of their own.
using XlibBool = int;
using XlibStatus = int;
#undef Bool
#undef Status
