// Closes a program's window the way a desktop does: waits for it to be mapped, then asks it
// to close (WM_DELETE_WINDOW), so the program ends through its normal exit path.
//
// Usage: close_window CLASS SECONDS. The first mapped top-level window whose WM_CLASS names
// CLASS (either part, any case) gets the request. Exit 0 sent, 1 no such window in time,
// 2 usage error or no display.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <strings.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

bool namesClass(Display* display, Window window, const char* wanted) {
    XClassHint hint{};
    if (XGetClassHint(display, window, &hint) == 0) {
        return false;
    }
    const bool match = (hint.res_name && strcasecmp(hint.res_name, wanted) == 0) ||
                       (hint.res_class && strcasecmp(hint.res_class, wanted) == 0);
    XFree(hint.res_name);
    XFree(hint.res_class);
    return match;
}

bool isViewable(Display* display, Window window) {
    XWindowAttributes attributes{};
    return XGetWindowAttributes(display, window, &attributes) != 0 &&
           attributes.map_state == IsViewable;
}

// A window already up when we start is found here; later ones through their MapNotify.
Window findMapped(Display* display, const char* wanted) {
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count && found == 0; ++i) {
            if (isViewable(display, children[i]) && namesClass(display, children[i], wanted)) {
                found = children[i];
            }
        }
        XFree(children);
    }
    return found;
}

void askToClose(Display* display, Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "Usage: close_window CLASS SECONDS\n");
        return 2;
    }
    const char* wanted = argv[1];
    const auto deadline = Clock::now() + std::chrono::duration<double>(std::atof(argv[2]));
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "close_window: cannot open the display\n");
        return 2;
    }
    // Without a window manager, top-level windows are the root's children: their mapping
    // is reported to whoever selects SubstructureNotify on the root. Selected before the
    // scan, so a window mapped in between is not missed.
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);
    Window target = findMapped(display, wanted);
    while (target == 0) {
        while (target == 0 && XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify && namesClass(display, event.xmap.window, wanted)) {
                target = event.xmap.window;
            }
        }
        if (target != 0) {
            break;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            std::fprintf(stderr, "close_window: no window of class %s\n", wanted);
            XCloseDisplay(display);
            return 1;
        }
        pollfd connection{ConnectionNumber(display), POLLIN, 0};
        poll(&connection, 1, static_cast<int>(left.count()));
    }
    askToClose(display, target);
    XCloseDisplay(display);
    return 0;
}
