/* Waits until a screen pixel differs from a colour and prints the wall-clock
   time in milliseconds (CLOCK_REALTIME) at which it did. Polls with a 1 x 1
   XGetImage every 2 ms: cheap enough not to disturb what is being measured. */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static double nowMs (void)
{
    struct timespec t;
    clock_gettime (CLOCK_REALTIME, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1.0e6;
}

int main (int argc, char** argv)
{
    if (argc != 5)
    {
        fprintf (stderr, "usage: wait-for-pixel X Y RRGGBB TIMEOUT_MS\n");
        return 2;
    }

    int x = atoi (argv[1]), y = atoi (argv[2]);
    unsigned long colour = strtoul (argv[3], NULL, 16);
    double deadline = nowMs() + atof (argv[4]);

    Display* display = XOpenDisplay (NULL);
    if (display == NULL)
        return 2;

    Window root = DefaultRootWindow (display);
    struct timespec pause = { 0, 2000000 };

    while (nowMs() < deadline)
    {
        XImage* image = XGetImage (display, root, x, y, 1, 1, AllPlanes, ZPixmap);

        if (image != NULL)
        {
            unsigned long pixel = XGetPixel (image, 0, 0) & 0xffffff;
            XDestroyImage (image);

            if (pixel != colour)
            {
                printf ("%.1f\n", nowMs());
                return 0;
            }
        }

        nanosleep (&pause, NULL);
    }

    return 1;
}
