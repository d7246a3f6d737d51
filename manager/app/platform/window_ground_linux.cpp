#include "Platform.h"

#include <X11/Xlib.h>

namespace platform
{
    namespace
    {
        // The window and everything embedded in it so far (the web view host's
        // window and the GTK window inside it).
        void setGroundOfTree (::Display* display, ::Window window, unsigned long pixel)
        {
            ::XSetWindowBackground (display, window, pixel);

            ::Window root = 0, parent = 0, *children = nullptr;
            unsigned int count = 0;

            if (::XQueryTree (display, window, &root, &parent, &children, &count) == 0)
                return;

            for (unsigned int i = 0; i < count; ++i)
                setGroundOfTree (display, children[i], pixel);

            if (children != nullptr)
                ::XFree (children);
        }
    }

    void setWindowGround (void* nativeWindow, juce::uint32 rgb)
    {
        // JUCE and GTK create their windows without a background, so the screen
        // shows whatever lay beneath until the first paint. A connection of our own
        // may set the attribute; the sync makes it land before the window is mapped.
        auto* display = ::XOpenDisplay (nullptr);

        if (display == nullptr || nativeWindow == nullptr)
        {
            if (display != nullptr)
                ::XCloseDisplay (display);

            return;
        }

        setGroundOfTree (display, (::Window) reinterpret_cast<juce::pointer_sized_uint> (nativeWindow), rgb & 0xffffff);
        ::XSync (display, False);
        ::XCloseDisplay (display);
    }
}
