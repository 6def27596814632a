// How this back end writes the protocols' listeners, the C callbacks through which libwayland
// reports events:
//  - A listener struct is value-initialised and its functions are assigned by name, so that an
//    event a newer library adds to the struct stays a null pointer instead of a missing
//    initialiser, and no function lands in another event's slot. Every event of the version we
//    bind has its function (libwayland aborts on a null one); the events of later versions stay
//    null, as a compositor sends only what the version bound has.
//  - A callback notes what came and returns; nothing of ours crosses the library. What throws
//    is caught, and the one line of SayDropped tells what was lost.
#pragma once

namespace platform::wayland {

// Inside a catch block of a callback: says on stderr, in one line, what the callback dropped
// (`what`, e.g. "a key") and why (the exception's text where it has one).
void SayDropped(const char* what) noexcept;

}  // namespace platform::wayland
