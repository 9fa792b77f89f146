// Asks the windows of one process to close, as a window manager does when
// the user clicks a window's close button: a WM_DELETE_WINDOW message to
// each of its shown top-level windows that takes it.
//
//   quorvel-close-window <pid>
//
// Exits 0 when at least one window was asked, 1 when none was found, 2 on a
// usage or display error.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

bool window_pid(Display* dpy, Window w, Atom pid_atom, unsigned long* pid) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(dpy, w, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                         &data) != Success)
    return false;
  bool found = type == XA_CARDINAL && format == 32 && count == 1;
  if (found) *pid = *reinterpret_cast<unsigned long*>(data);
  if (data) XFree(data);
  return found;
}

bool takes_delete(Display* dpy, Window w, Atom delete_atom) {
  Atom* protocols = nullptr;
  int count = 0;
  if (!XGetWMProtocols(dpy, w, &protocols, &count)) return false;
  bool takes = false;
  for (int i = 0; i < count; ++i) takes = takes || protocols[i] == delete_atom;
  XFree(protocols);
  return takes;
}

bool shown(Display* dpy, Window w) {
  XWindowAttributes attrs;
  return XGetWindowAttributes(dpy, w, &attrs) && attrs.map_state == IsViewable;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <pid>\n", argv[0]);
    return 2;
  }
  char* end = nullptr;
  const unsigned long pid = std::strtoul(argv[1], &end, 10);
  if (*argv[1] == '\0' || *end != '\0') {
    std::fprintf(stderr, "not a process id: %s\n", argv[1]);
    return 2;
  }
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    std::fprintf(stderr, "cannot open the display\n");
    return 2;
  }
  const Atom pid_atom = XInternAtom(dpy, "_NET_WM_PID", False);
  const Atom protocols_atom = XInternAtom(dpy, "WM_PROTOCOLS", False);
  const Atom delete_atom = XInternAtom(dpy, "WM_DELETE_WINDOW", False);

  Window root = DefaultRootWindow(dpy), parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  std::vector<Window> asked;
  if (XQueryTree(dpy, root, &root, &parent, &children, &count)) {
    for (unsigned int i = 0; i < count; ++i) {
      const Window w = children[i];
      unsigned long owner = 0;
      if (!window_pid(dpy, w, pid_atom, &owner) || owner != pid) continue;
      if (!shown(dpy, w) || !takes_delete(dpy, w, delete_atom)) continue;
      XEvent e{};
      e.xclient.type = ClientMessage;
      e.xclient.window = w;
      e.xclient.message_type = protocols_atom;
      e.xclient.format = 32;
      e.xclient.data.l[0] = static_cast<long>(delete_atom);
      e.xclient.data.l[1] = CurrentTime;
      XSendEvent(dpy, w, False, NoEventMask, &e);
      asked.push_back(w);
    }
    if (children) XFree(children);
  }
  XSync(dpy, False);
  XCloseDisplay(dpy);
  if (asked.empty()) {
    std::fprintf(stderr, "no shown window of process %lu\n", pid);
    return 1;
  }
  return 0;
}
