/* Waits until a screen pixel differs from every given colour and prints the wall-clock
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
    if (argc < 5)
    {
        fprintf (stderr, "usage: wait-for-pixel X Y TIMEOUT_MS RRGGBB...\n");
        return 2;
    }

    int x = atoi (argv[1]), y = atoi (argv[2]);
    double deadline = nowMs() + atof (argv[3]);
    int colourCount = argc - 4;
    unsigned long colours[16];

    for (int i = 0; i < colourCount && i < 16; ++i)
        colours[i] = strtoul (argv[4 + i], NULL, 16);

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

            int known = 0;

            for (int i = 0; i < colourCount && i < 16; ++i)
                known |= (pixel == colours[i]);

            if (! known)
            {
                printf ("%.1f %06lx\n", nowMs(), pixel);
                return 0;
            }
        }

        nanosleep (&pause, NULL);
    }

    return 1;
}
