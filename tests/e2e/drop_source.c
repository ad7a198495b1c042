// SPDX-License-Identifier: Zlib
/* A drag-and-drop source for the window tests, as a file manager or an
 * editor is one under X (the XDND protocol, version 5):
 *
 *   drop_source WINDOW COUNT BYTES
 *
 * drops onto the X window WINDOW of DISPLAY, COUNT times each, a text of
 * BYTES bytes (text/plain) and a file's URI (text/uri-list), waiting each
 * time until the target has taken the data and said it has finished.
 * Exits 0 then; 1 with a line on standard error when the target refuses
 * a drop or the display fails. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static Display *display;
static Window source, target;
static Atom xdnd_enter, xdnd_position, xdnd_status, xdnd_drop, xdnd_finished, xdnd_selection, action_copy;

static void fail(const char *what) {
    fprintf(stderr, "drop_source: %s\n", what);
    exit(1);
}

static void send_to_target(Atom type, long l1, long l2, long l3, long l4) {
    XEvent event;
    memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = target;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long)source;
    event.xclient.data.l[1] = l1;
    event.xclient.data.l[2] = l2;
    event.xclient.data.l[3] = l3;
    event.xclient.data.l[4] = l4;
    if (!XSendEvent(display, target, False, NoEventMask, &event)) fail("the target window is gone");
    XFlush(display);
}

/* Answers requests for the data until the target's message `until`
 * comes; returns its second value. */
static long serve_until(Atom until, Atom type, const char *data, size_t length) {
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == SelectionRequest) {
            const XSelectionRequestEvent *request = &event.xselectionrequest;
            XEvent reply;
            memset(&reply, 0, sizeof reply);
            reply.xselection.type = SelectionNotify;
            reply.xselection.requestor = request->requestor;
            reply.xselection.selection = request->selection;
            reply.xselection.target = request->target;
            reply.xselection.time = request->time;
            reply.xselection.property = None;
            if (request->target == type) {
                XChangeProperty(display, request->requestor, request->property, type, 8, PropModeReplace,
                                (const unsigned char *)data, (int)length);
                reply.xselection.property = request->property;
            }
            XSendEvent(display, request->requestor, False, NoEventMask, &reply);
            XFlush(display);
        } else if (event.type == ClientMessage && event.xclient.message_type == until) {
            return event.xclient.data.l[1];
        }
    }
}

static void drop(const char *type_name, const char *data, size_t length) {
    const Atom type = XInternAtom(display, type_name, False);
    XSetSelectionOwner(display, xdnd_selection, source, CurrentTime);
    Window child;
    int x, y;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, target, &attributes)) fail("no such window");
    XTranslateCoordinates(display, target, DefaultRootWindow(display), attributes.width / 2,
                          attributes.height / 2, &x, &y, &child);
    send_to_target(xdnd_enter, 5L << 24, (long)type, None, None);
    send_to_target(xdnd_position, 0, ((long)x << 16) | y, CurrentTime, (long)action_copy);
    if ((serve_until(xdnd_status, type, data, length) & 1) == 0) fail("the target does not take the drop");
    send_to_target(xdnd_drop, 0, CurrentTime, 0, 0);
    if ((serve_until(xdnd_finished, type, data, length) & 1) == 0) fail("the target did not finish the drop");
}

int main(int argc, char **argv) {
    if (argc != 4) fail("usage: drop_source WINDOW COUNT BYTES");
    display = XOpenDisplay(NULL);
    if (display == NULL) fail("cannot open the display");
    target = (Window)strtoul(argv[1], NULL, 0);
    const long count = strtol(argv[2], NULL, 10);
    const size_t bytes = strtoul(argv[3], NULL, 10);
    source = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    xdnd_enter = XInternAtom(display, "XdndEnter", False);
    xdnd_position = XInternAtom(display, "XdndPosition", False);
    xdnd_status = XInternAtom(display, "XdndStatus", False);
    xdnd_drop = XInternAtom(display, "XdndDrop", False);
    xdnd_finished = XInternAtom(display, "XdndFinished", False);
    xdnd_selection = XInternAtom(display, "XdndSelection", False);
    action_copy = XInternAtom(display, "XdndActionCopy", False);
    char *text = malloc(bytes + 1);
    if (text == NULL) fail("out of memory");
    memset(text, 'a', bytes);
    text[bytes] = '\0';
    static const char uri[] = "file:///tmp/dropped%20picture.png\r\n";
    for (long i = 0; i < count; ++i) {
        drop("text/plain", text, bytes);
        drop("text/uri-list", uri, sizeof uri - 1);
    }
    free(text);
    XDestroyWindow(display, source);
    XCloseDisplay(display);
    return 0;
}
