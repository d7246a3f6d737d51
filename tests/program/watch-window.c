/* Watches a window from the moment it is first mapped: every 5 ms one line
   "MS X Y WIDTH HEIGHT STATE RRGGBB..." with the time since the first map, the
   window's place and size on the screen, its map state (1 viewable, 0 not) and
   the colour of the screen at each given point of the window (offsets from its
   top-left corner). Ends when the first point has shown a colour other than
   the given grounds for 500 ms, or after TIMEOUT_MS.
   usage: watch-window TITLE TIMEOUT_MS GROUNDS(RRGGBB,RRGGBB,...) DX,DY...  */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static double nowMs (void)
{
    struct timespec t;
    clock_gettime (CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1.0e6;
}

static Window findByName (Display* display, Window parent, const char* title)
{
    Window root, ancestor, *children = NULL;
    unsigned int count = 0;
    Window found = 0;

    if (! XQueryTree (display, parent, &root, &ancestor, &children, &count))
        return 0;

    for (unsigned int i = 0; i < count && found == 0; ++i)
    {
        XTextProperty name;

        // The title may be held as UTF-8, which XFetchName does not return.
        if (XGetWMName (display, children[i], &name) && name.value != NULL)
        {
            if (name.format == 8 && name.nitems == strlen (title) && memcmp (name.value, title, name.nitems) == 0)
                found = children[i];

            XFree (name.value);
        }

        if (found == 0)
            found = findByName (display, children[i], title);
    }

    if (children != NULL)
        XFree (children);

    return found;
}

static unsigned long pixelAt (Display* display, Window root, int x, int y)
{
    XImage* image = XGetImage (display, root, x, y, 1, 1, AllPlanes, ZPixmap);

    if (image == NULL)
        return 0xffffffffUL;

    unsigned long pixel = XGetPixel (image, 0, 0) & 0xffffff;
    XDestroyImage (image);
    return pixel;
}

static int ignoreErrors (Display* d, XErrorEvent* e) { (void) d; (void) e; return 0; }

int main (int argc, char** argv)
{
    if (argc < 5)
    {
        fprintf (stderr, "usage: watch-window TITLE TIMEOUT_MS GROUNDS DX,DY...\n");
        return 2;
    }

    const char* title = argv[1];
    double timeout = atof (argv[2]);
    unsigned long grounds[16];
    int groundCount = 0;

    for (char* g = strtok (argv[3], ","); g != NULL && groundCount < 16; g = strtok (NULL, ","))
        grounds[groundCount++] = strtoul (g, NULL, 16);

    int pointCount = argc - 4, dx[16], dy[16];

    for (int i = 0; i < pointCount && i < 16; ++i)
        sscanf (argv[4 + i], "%d,%d", &dx[i], &dy[i]);

    Display* display = XOpenDisplay (NULL);

    if (display == NULL)
        return 2;

    XSetErrorHandler (ignoreErrors);
    Window root = DefaultRootWindow (display);
    struct timespec pause = { 0, 5000000 };
    double started = nowMs(), firstMap = -1, paintedSince = -1;
    Window window = 0;

    while (nowMs() - started < timeout)
    {
        if (window == 0)
            window = findByName (display, root, title);

        XWindowAttributes attributes;

        if (window == 0 || ! XGetWindowAttributes (display, window, &attributes))
        {
            nanosleep (&pause, NULL);
            continue;
        }

        int viewable = attributes.map_state == IsViewable;

        if (firstMap < 0 && ! viewable)
        {
            nanosleep (&pause, NULL);
            continue;
        }

        if (firstMap < 0)
            firstMap = nowMs();

        int x = 0, y = 0;
        Window ignored;
        XTranslateCoordinates (display, window, root, 0, 0, &x, &y, &ignored);

        printf ("%.1f %d %d %d %d %d", nowMs() - firstMap, x, y, attributes.width, attributes.height, viewable);

        for (int i = 0; i < pointCount; ++i)
        {
            unsigned long pixel = pixelAt (display, root, x + dx[i], y + dy[i]);
            printf (" %06lx", pixel);

            if (i == 0)
            {
                int isGround = 0;

                for (int g = 0; g < groundCount; ++g)
                    isGround |= pixel == grounds[g];

                if (isGround)
                    paintedSince = -1;
                else if (paintedSince < 0)
                    paintedSince = nowMs();
            }
        }

        printf ("\n");
        fflush (stdout);

        if (paintedSince >= 0 && nowMs() - paintedSince > 500)
            return 0;

        nanosleep (&pause, NULL);
    }

    return 1;
}
