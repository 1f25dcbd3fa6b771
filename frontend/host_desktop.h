// Desktop host services beyond core/host.h (desktop only).
#pragma once

// The one-second tick sets the video window caption on SDL's timer thread,
// where calling into Xlib would race the main thread's event polling. The
// text is parked there and applied here, on the main thread, by the frame
// loop.
void GB_HostApplyCaption();
