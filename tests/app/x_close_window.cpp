// Asks a top-level window to close, the way a window manager does when its close box is clicked:
// a WM_PROTOCOLS client message carrying WM_DELETE_WINDOW.
//
// usage: x_close_window TITLE_PREFIX     (on the X server named by DISPLAY)
// Exit code 0 when a window whose title starts with TITLE_PREFIX was sent the message, 1 when no
// such window exists, 2 when the display cannot be opened.

#include <X11/Xlib.h>

#include <cstdio>
#include <cstring>

namespace {

bool titleStartsWith(Display* d, Window w, Atom netWmName, Atom utf8, const char* prefix) {
    bool match = false;
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, netWmName, 0, 1024, False, utf8, &type, &format, &count, &after,
                           &data) == Success &&
        data != nullptr) {
        match = std::strncmp(reinterpret_cast<const char*>(data), prefix, std::strlen(prefix)) == 0;
        XFree(data);
        if (match) return true;
    }
    char* name = nullptr;
    if (XFetchName(d, w, &name) && name != nullptr) {
        match = std::strncmp(name, prefix, std::strlen(prefix)) == 0;
        XFree(name);
    }
    return match;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: x_close_window TITLE_PREFIX\n");
        return 2;
    }
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) {
        std::fprintf(stderr, "x_close_window: cannot open the display\n");
        return 2;
    }
    const Atom netWmName = XInternAtom(d, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    const Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False);
    const Atom deleteWindow = XInternAtom(d, "WM_DELETE_WINDOW", False);

    Window root, parent, *children = nullptr;
    unsigned int n = 0;
    bool sent = false;
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) {
        for (unsigned int i = 0; i < n && !sent; ++i) {
            XWindowAttributes attrs;
            if (!XGetWindowAttributes(d, children[i], &attrs) || attrs.map_state != IsViewable)
                continue;
            if (!titleStartsWith(d, children[i], netWmName, utf8, argv[1])) continue;
            XEvent e;
            std::memset(&e, 0, sizeof e);
            e.xclient.type = ClientMessage;
            e.xclient.window = children[i];
            e.xclient.message_type = protocols;
            e.xclient.format = 32;
            e.xclient.data.l[0] = static_cast<long>(deleteWindow);
            e.xclient.data.l[1] = CurrentTime;
            XSendEvent(d, children[i], False, NoEventMask, &e);
            sent = true;
        }
        if (children != nullptr) XFree(children);
    }
    XCloseDisplay(d);  // flushes the message
    return sent ? 0 : 1;
}
