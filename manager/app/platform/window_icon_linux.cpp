/*
 * Packs the valid images into one array and stores it as the window's icon property, over an X
 * connection opened for this call alone. Without a display, a window or a valid image it leaves
 * the property as it was.
 */
#include "Platform.h"

#include <juce_graphics/juce_graphics.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <vector>

namespace platform
{
    void setWindowIcons (void* nativeWindow, const juce::Array<juce::Image>& icons)
    {
        // _NET_WM_ICON holds every size, one after another: width, height, then
        // the ARGB pixels row by row, each in a CARDINAL (a long for Xlib).
        std::vector<unsigned long> data;

        for (const auto& icon : icons)
        {
            if (! icon.isValid())
                continue;

            // Icons of 16 by 16 and 32 by 32 pixels take 2 + 256 + 2 + 1024 = 1284 items.
            data.push_back ((unsigned long) icon.getWidth());
            data.push_back ((unsigned long) icon.getHeight());

            // getPixelColour hides the image's own pixel format and row padding, so icons of
            // different formats can be mixed.
            const juce::Image::BitmapData pixels (icon, juce::Image::BitmapData::readOnly);

            for (int y = 0; y < icon.getHeight(); ++y)
                for (int x = 0; x < icon.getWidth(); ++x)
                    data.push_back ((unsigned long) pixels.getPixelColour (x, y).getARGB());
        }

        auto* display = ::XOpenDisplay (nullptr);

        if (display == nullptr || nativeWindow == nullptr || data.empty())
        {
            if (display != nullptr)
                ::XCloseDisplay (display);

            return;
        }

        // Format 32 makes Xlib read an array of longs, even where a long has 64 bits, so the
        // length passed counts items rather than bytes. The new list replaces the old one whole.
        const auto window = (::Window) reinterpret_cast<juce::pointer_sized_uint> (nativeWindow);
        ::XChangeProperty (display, window, ::XInternAtom (display, "_NET_WM_ICON", False), XA_CARDINAL, 32,
                           PropModeReplace, reinterpret_cast<const unsigned char*> (data.data()), (int) data.size());
        ::XSync (display, False);
        ::XCloseDisplay (display);
    }
}
