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
                if (count == 1 && format == 32)
                    none = *reinterpret_cast<unsigned long*> (data) == 0;

                ::XFree (data);
            }
        }

        ::XCloseDisplay (display);
        return none;
    }
}
