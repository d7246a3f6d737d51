/*
 * Answers two questions about the focus, each over an X connection opened and closed within the
 * call: whether the window manager names an active window, and whether the input focus lies in a
 * given window's tree. Both answer false when no display opens.
 */
#include "Platform.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace platform
{
    bool isNoWindowActive()
    {
        auto* display = ::XOpenDisplay (nullptr);

        if (display == nullptr)
            return false;

        // The window manager names the active window on the root window; None
        // (or nothing at all) while no window has the focus.
        const auto property = ::XInternAtom (display, "_NET_ACTIVE_WINDOW", True);
        // Stays true when the property is missing or unreadable, so a window manager that does not
        // set it counts as reporting no active window.
        bool none = true;

        if (property != None)
        {
            Atom type = None;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;

            if (::XGetWindowProperty (display, DefaultRootWindow (display), property, 0, 1, False, XA_WINDOW,
                                      &type, &format, &count, &after, &data) == Success && data != nullptr)
            {
                // Xlib hands out format 32 items as unsigned long, eight bytes each on 64-bit
                // Linux, hence the type of the cast.
                if (count == 1 && format == 32)
                    none = *reinterpret_cast<unsigned long*> (data) == 0;

                ::XFree (data);
            }
        }

        ::XCloseDisplay (display);
        return none;
    }

    bool hasFocusWithin (unsigned long window)
    {
        auto* display = ::XOpenDisplay (nullptr);

        if (display == nullptr)
            return false;

        ::Window focus = 0;
        int revert = 0;
        ::XGetInputFocus (display, &focus, &revert);

        // Up from the focused window: the window itself or one of its ancestors.
        bool within = false;

        while (focus != 0 && focus != PointerRoot && ! within)
        {
            within = focus == (::Window) window;

            ::Window root = 0, parent = 0, *children = nullptr;
            unsigned int count = 0;

            if (::XQueryTree (display, focus, &root, &parent, &children, &count) == 0)
                break;

            if (children != nullptr)
                ::XFree (children);

            // The climb ends below the root window, so asking about the root is true only when it
            // holds the focus itself.
            focus = parent == root ? 0 : parent;
        }

        ::XCloseDisplay (display);
        return within;
    }
}
