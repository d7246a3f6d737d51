/* Watches the top-level windows created from now on and, when the one titled
   TITLE is first mapped, tells whether it had its _NET_WM_ICON before that and
   which sizes the property holds: "before-map 16x16 32x32 ..." or
   "after-map ...", "none" when it has none; "missed" when the window was
   mapped before it could be watched. Exits 1 after TIMEOUT_MS.
   usage: icon-at-map TITLE TIMEOUT_MS */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#define MAX_WINDOWS 256

/* Entry i of watched and entry i of iconBeforeMap describe the same window, and count says how
   many entries are filled. Nothing is taken out again, so windows that are gone keep their place
   and the 257th is not watched. */
static Window watched[MAX_WINDOWS];
static int iconBeforeMap[MAX_WINDOWS];
static int count = 0;

static int indexOf (Window w)
{
    for (int i = 0; i < count; ++i)
        if (watched[i] == w)
            return i;

    return -1;
}

/* True only for an exact match: format 8 makes nitems a byte count, so comparing the lengths first
   rules out a title that merely begins the same way. */
static int hasTitle (Display* display, Window w, const char* title)
{
    XTextProperty name;
    int same = 0;

    if (XGetWMName (display, w, &name) && name.value != NULL)
    {
        same = name.format == 8 && name.nitems == strlen (title) && memcmp (name.value, title, name.nitems) == 0;
        XFree (name.value);
    }

    return same;
}

/* Prints the sizes of the images in the property; answers how many there are. */
static int printIconSizes (Display* display, Window w, Atom icon)
{
    Atom type;
    int format;
    unsigned long items = 0, after = 0;
    unsigned char* data = NULL;
    int images = 0;

    if (XGetWindowProperty (display, w, icon, 0, 1L << 24, False, XA_CARDINAL, &type, &format, &items, &after, &data) == Success
        && data != NULL && format == 32)
    {
        /* Xlib hands out format 32 data as an array of longs, even where a long has 64 bits, so
           the values are read as unsigned long. */
        unsigned long* values = (unsigned long*) data;

        /* Each image is a width, a height and then width * height pixels. A 16x16 image at 0 puts
           the next one at 2 + 256 = 258; the loop stops when no full pair of sizes is left. */
        for (unsigned long i = 0; i + 2 <= items; )
        {
            unsigned long width = values[i], height = values[i + 1];
            printf (" %lux%lu", width, height);
            ++images;
            i += 2 + width * height;
        }
    }

    if (data != NULL)
        XFree (data);

    return images;
}

int main (int argc, char** argv)
{
    if (argc < 3)
        return 2;

    Display* display = XOpenDisplay (NULL);

    if (display == NULL)
        return 2;

    const char* title = argv[1];
    const long timeoutMs = atol (argv[2]);
    const Atom icon = XInternAtom (display, "_NET_WM_ICON", False);
    const Window root = DefaultRootWindow (display);
    const time_t started = time (NULL);

    XSelectInput (display, root, SubstructureNotifyMask);
    printf ("watching\n");
    fflush (stdout);

    /* The limit counts whole seconds: 2500 gives 2, and anything below 1000 gives 0, which skips
       the loop. */
    while (time (NULL) - started < timeoutMs / 1000)
    {
        /* XNextEvent blocks while the queue is empty, which would outlast the timeout, so the loop
           polls and sleeps 2 ms instead. */
        if (! XPending (display))
        {
            struct timespec pause = { 0, 2000000 };
            nanosleep (&pause, NULL);
            continue;
        }

        XEvent event;
        XNextEvent (display, &event);

        if (event.type == CreateNotify && event.xcreatewindow.parent == root && count < MAX_WINDOWS)
        {
            Window w = event.xcreatewindow.window;
            /* Selecting events before asking for the state leaves no gap: what changes after the
               questions below arrives as an event. */
            XSelectInput (display, w, PropertyChangeMask | StructureNotifyMask);
            XSync (display, False);

            XWindowAttributes attributes;

            if (! XGetWindowAttributes (display, w, &attributes))
                continue;

            if (attributes.map_state != IsUnmapped && hasTitle (display, w, title))
            {
                printf ("missed\n");
                return 0;
            }

            watched[count] = w;
            iconBeforeMap[count] = 0;

            Atom type;
            int format;
            unsigned long items = 0, after = 0;
            unsigned char* data = NULL;

            /* Two items are enough to learn whether the property is there; its full contents are
               read at the map. */
            if (XGetWindowProperty (display, w, icon, 0, 2, False, XA_CARDINAL, &type, &format, &items, &after, &data) == Success
                && data != NULL && items > 0)
                iconBeforeMap[count] = 1;

            if (data != NULL)
                XFree (data);

            /* Counted only once both arrays are filled, so indexOf never meets a half-made entry. */
            ++count;
        }
        else if (event.type == PropertyNotify && event.xproperty.atom == icon && event.xproperty.state == PropertyNewValue)
        {
            int i = indexOf (event.xproperty.window);

            if (i >= 0 && iconBeforeMap[i] == 0)
                iconBeforeMap[i] = 1;
        }
        else if (event.type == MapNotify && event.xmap.event == event.xmap.window)
        {
            /* A map is reported to both the window and the root; the condition above keeps the
               window's own report, so each map is handled once. */
            int i = indexOf (event.xmap.window);

            /* The title is compared here because it may have been set after the window was
               created. */
            if (i < 0 || ! hasTitle (display, event.xmap.window, title))
                continue;

            printf (iconBeforeMap[i] ? "before-map" : "after-map");

            if (printIconSizes (display, event.xmap.window, icon) == 0)
                printf (" none");

            printf ("\n");
            return 0;
        }
    }

    return 1;
}
