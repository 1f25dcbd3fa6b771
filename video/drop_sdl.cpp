/*
 * Makes the SDL video window an XDND drop target by answering the protocol's X messages directly.
 * GB_VideoDropEnable finds the window, fills in the shared target state and marks the window with
 * XdndAware; GB_VideoDropEvent then follows one drag at a time. An enter message stores the source
 * window and whether it offers a file list, each position is answered with a status, and a drop
 * requests the data through the X selection. The data comes in a later SelectionNotify, where
 * TakeDroppedData reads it, reports the result to the source and hands the first file on.
 */
#include "video/drop_sdl.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <glib.h>

#include <string>

#include "frontend/menus_extra.h"

namespace {

constexpr long kXdndVersion = 5;

struct DropTarget {
  Display *display = nullptr;
  Window window = 0;        // the top-level window that carries XdndAware
  Window source = 0;        // the window dragging to us, while a drag is on
  bool has_uri_list = false;
  Atom aware, enter, position, status, leave, drop, finished, selection, action_copy, uri_list,
      property;
};
DropTarget target;

// SDL 1.2 shares this display connection with its own event code, so Xlib calls on it belong
// between Lock and Unlock.
void Lock(const SDL_SysWMinfo &info) {
  if (info.info.x11.lock_func) info.info.x11.lock_func();
}
void Unlock(const SDL_SysWMinfo &info) {
  if (info.info.x11.unlock_func) info.info.x11.unlock_func();
}

// Sends an XDND reply to target.source, which must therefore still be set. Both replies carry our
// window in l[0] and the accept flag in l[1], but the action goes in l[4] for a status and in l[2]
// for a finished message. The zeroed l[2] and l[3] of a status are an empty rectangle, so the
// source goes on reporting positions.
void SendToSource(Atom type, long l1, long l4_or_l2) {
  XEvent reply = {};
  reply.xclient.type = ClientMessage;
  reply.xclient.display = target.display;
  reply.xclient.window = target.source;
  reply.xclient.message_type = type;
  reply.xclient.format = 32;
  reply.xclient.data.l[0] = static_cast<long>(target.window);
  reply.xclient.data.l[1] = l1;
  if (type == target.status)
    reply.xclient.data.l[4] = l4_or_l2;  // the action we take
  else
    reply.xclient.data.l[2] = l4_or_l2;
  XSendEvent(target.display, target.source, False, NoEventMask, &reply);
  XFlush(target.display);
}

void TakeDroppedData() {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char *data = nullptr;
  // At most 64 KiB of names: more than any file list a user drops.
  if (XGetWindowProperty(target.display, target.window, target.property, 0, 16384, True,
                         AnyPropertyType, &type, &format, &count, &after, &data) != Success)
    data = nullptr;
  char *path = nullptr;
  // Text arrives as 8-bit items, so count is then a length in bytes; anything else leaves path
  // null and is reported as a refused drop.
  if (data && format == 8 && count > 0) {
    std::string list(reinterpret_cast<const char *>(data), count);
    path = GB_FirstDroppedFile(list.c_str());
  }
  if (data) XFree(data);
  SendToSource(target.finished, path ? 1 : 0, path ? static_cast<long>(target.action_copy) : 0);
  // Cleared only after the reply, which is addressed through it.
  target.source = 0;
  // Loaded from the main loop, outside the frame loop that is taking these
  // events.
  if (path) GB_SwitchToRomLater(path);
  g_free(path);
}

}  // namespace

void GB_VideoDropEnable() {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  // SDL compares the version filled in above before it gives out the window data. Without X11 the
  // target stays as it was.
  if (SDL_GetWMInfo(&info) <= 0 || info.subsystem != SDL_SYSWM_X11) return;
  Lock(info);
  target.display = info.info.x11.display;
  target.window = info.info.x11.wmwindow;
  target.source = 0;
  Display *d = target.display;
  target.aware = XInternAtom(d, "XdndAware", False);
  target.enter = XInternAtom(d, "XdndEnter", False);
  target.position = XInternAtom(d, "XdndPosition", False);
  target.status = XInternAtom(d, "XdndStatus", False);
  target.leave = XInternAtom(d, "XdndLeave", False);
  target.drop = XInternAtom(d, "XdndDrop", False);
  target.finished = XInternAtom(d, "XdndFinished", False);
  target.selection = XInternAtom(d, "XdndSelection", False);
  target.action_copy = XInternAtom(d, "XdndActionCopy", False);
  target.uri_list = XInternAtom(d, "text/uri-list", False);
  target.property = XInternAtom(d, "TOVAKI_DROP", False);
  // Xlib reads format 32 property data as an array of long, even where long has 64 bits, so the
  // version must be passed as one.
  const long version = kXdndVersion;
  XChangeProperty(d, target.window, target.aware, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char *>(&version), 1);
  XFlush(d);
  Unlock(info);
  // SDL 1.2 leaves these events off by default.
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

bool GB_VideoDropEvent(const SDL_Event *event) {
  if (event->type != SDL_SYSWMEVENT || !target.display) return event->type == SDL_SYSWMEVENT;
  const XEvent &x = event->syswm.msg->event.xevent;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWMInfo(&info) <= 0) return true;
  Lock(info);
  if (x.type == ClientMessage && x.xclient.window == target.window) {
    const XClientMessageEvent &m = x.xclient;
    // Every XDND message from a source names its window in l[0]; after the enter, messages from
    // any other window are ignored.
    const Window from = static_cast<Window>(m.data.l[0]);
    if (m.message_type == target.enter) {
      target.source = from;
      // Up to three types in the message; more are only in a property of
      // the source, and file managers always list text/uri-list among them.
      target.has_uri_list = (m.data.l[1] & 1) != 0;
      for (int i = 2; i < 5; i++)
        if (static_cast<Atom>(m.data.l[i]) == target.uri_list) target.has_uri_list = true;
    } else if (m.message_type == target.position && from == target.source) {
      SendToSource(target.status, target.has_uri_list ? 1 : 0,
                   target.has_uri_list ? static_cast<long>(target.action_copy) : 0);
    } else if (m.message_type == target.leave && from == target.source) {
      target.source = 0;
    } else if (m.message_type == target.drop && from == target.source) {
      if (target.has_uri_list) {
        // Asks the source to store the list in our property, using the timestamp of the drop.
        // target.source stays set, because the finished message can only be sent once the data has
        // come.
        XConvertSelection(target.display, target.selection, target.uri_list, target.property,
                          target.window, static_cast<Time>(m.data.l[2]));
        XFlush(target.display);
      } else {
        // Even a drop that is not taken gets a finished message, so that the source can end its
        // drag.
        SendToSource(target.finished, 0, 0);
        target.source = 0;
      }
    }
  } else if (x.type == SelectionNotify && x.xselection.requestor == target.window &&
             x.xselection.selection == target.selection && target.source) {
    // No property means that the source could not deliver the list.
    if (x.xselection.property == None)
      SendToSource(target.finished, 0, 0), target.source = 0;
    else
      TakeDroppedData();
  }
  Unlock(info);
  return true;
}
