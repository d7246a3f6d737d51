#include "Platform.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cmath>
#include <map>
#include <string>

// The desktop's text size and contrast as GTK programs follow them: the
// settings manager (XSETTINGS) publishes the font resolution, which GNOME's
// text scaling multiplies, and the theme's name; without a manager, the
// Xft.dpi resource; GDK_DPI_SCALE on top.

namespace
{
    constexpr double baseDpi = 96.0;

    struct Reader
    {
        const unsigned char* data;
        size_t size;
        bool bigEndian;
        size_t at = 0;

        bool has (size_t n) const   { return at + n <= size; }

        uint32_t card32()
        {
            if (! has (4)) { at = size + 1; return 0; }
            const auto* p = data + at;
            at += 4;
            return bigEndian ? (uint32_t (p[0]) << 24 | uint32_t (p[1]) << 16 | uint32_t (p[2]) << 8 | p[3])
                             : (uint32_t (p[3]) << 24 | uint32_t (p[2]) << 16 | uint32_t (p[1]) << 8 | p[0]);
        }

        uint16_t card16()
        {
            if (! has (2)) { at = size + 1; return 0; }
            const auto* p = data + at;
            at += 2;
            return bigEndian ? uint16_t (p[0] << 8 | p[1]) : uint16_t (p[1] << 8 | p[0]);
        }

        void skip (size_t n)        { at += (n + 3) & ~size_t (3); }
    };

    struct Settings
    {
        std::map<std::string, int32_t> integers;
        std::map<std::string, std::string> strings;

        int32_t integer (const char* name) const
        {
            auto i = integers.find (name);
            return i != integers.end() ? i->second : 0;
        }
    };

    /** The integer and text settings of an XSETTINGS property, by name. */
    Settings parseSettings (const unsigned char* data, size_t size)
    {
        Settings result;

        if (size < 12)
            return result;

        Reader r { data, size, data[0] == 1 };
        r.at = 4;
        r.card32();   // serial
        const auto count = r.card32();

        for (uint32_t i = 0; i < count && r.has (4); ++i)
        {
            const auto type = data[r.at];
            r.at += 2;
            const auto nameLength = r.card16();

            if (! r.has (nameLength))
                break;

            std::string name (reinterpret_cast<const char*> (data + r.at), nameLength);
            r.skip (nameLength);
            r.card32();   // last change

            if (type == 0)
            {
                result.integers[name] = (int32_t) r.card32();
            }
            else if (type == 1)
            {
                const auto length = r.card32();

                if (! r.has (length))
                    break;

                result.strings[name] = std::string (reinterpret_cast<const char*> (data + r.at), length);
                r.skip (length);
            }
            else if (type == 2)
                r.at += 8;
            else
                break;

            if (r.at > size)
                break;
        }

        return result;
    }

    /** What the desktop's settings manager publishes; nothing when none runs. */
    Settings settingsManager (Display* display)
    {
        const auto selection = ::XInternAtom (display, ("_XSETTINGS_S" + std::to_string (DefaultScreen (display))).c_str(), False);
        const auto property = ::XInternAtom (display, "_XSETTINGS_SETTINGS", False);
        const auto owner = ::XGetSelectionOwner (display, selection);
        Settings settings;

        if (owner == None)
            return settings;

        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;

        if (::XGetWindowProperty (display, owner, property, 0, 1 << 20, False, property,
                                  &type, &format, &count, &after, &data) == Success && data != nullptr)
        {
            if (format == 8)
                settings = parseSettings (data, count);

            ::XFree (data);
        }

        return settings;
    }

    /** The resolution (dots per inch) in the settings, 0 when they tell none. */
    double settingsDpi (const Settings& settings)
    {
        // With a window scale the manager multiplies Xft/DPI by it, and tells
        // the resolution before that as Gdk/UnscaledDPI.
        if (settings.integer ("Gdk/UnscaledDPI") > 0)
            return settings.integer ("Gdk/UnscaledDPI") / 1024.0;

        if (settings.integer ("Xft/DPI") > 0)
            return settings.integer ("Xft/DPI") / 1024.0 / juce::jmax (1, (int) settings.integer ("Gdk/WindowScalingFactor"));

        return 0;
    }

    /** Xft.dpi from the X resources, 0 when it is not set. */
    double resourceDpi (Display* display)
    {
        const auto* resources = ::XResourceManagerString (display);

        if (resources == nullptr)
            return 0;

        for (auto line : juce::StringArray::fromLines (juce::String::fromUTF8 (resources)))
            if (line.trim().startsWith ("Xft.dpi:"))
                return line.fromFirstOccurrenceOf (":", false, false).trim().getDoubleValue();

        return 0;
    }
}

namespace platform
{
    DesktopLook desktopLook()
    {
        DesktopLook look;
        double scale = 1.0;

        if (auto* display = ::XOpenDisplay (nullptr))
        {
            const auto settings = settingsManager (display);
            auto dpi = settingsDpi (settings);

            if (dpi <= 0)
                dpi = resourceDpi (display);

            if (dpi > 0)
                scale = dpi / baseDpi;

            // GNOME's high-contrast switch changes the toolkit's theme to this one.
            auto theme = settings.strings.find ("Net/ThemeName");
            look.highContrast = theme != settings.strings.end()
                                && juce::String (theme->second).containsIgnoreCase ("HighContrast");

            ::XCloseDisplay (display);
        }

        const auto gdkDpiScale = juce::SystemStats::getEnvironmentVariable ("GDK_DPI_SCALE", {}).trim();

        if (gdkDpiScale.isNotEmpty() && gdkDpiScale.containsOnly ("0123456789."))
            scale *= gdkDpiScale.getDoubleValue();

        // Anything outside these is a broken setting rather than a wish.
        look.textScale = juce::jlimit (0.5, 3.0, std::round (scale * 100.0) / 100.0);
        return look;
    }
}
