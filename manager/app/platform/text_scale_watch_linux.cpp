/*
 * Calls back with a fresh DesktopLook when the text scale or contrast differs from the last one
 * known. Watch::start opens the connection, asks for events and takes the first look as the
 * baseline. The thread then drains events, lets affectsLook pick out those that matter, compares a
 * new reading with the baseline and sleeps in poll. From startThread until stopThread returns, the
 * connection and the baseline belong to that thread. The destructor wakes it through a pipe.
 */
#include "Platform.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cerrno>
#include <poll.h>
#include <unistd.h>

#include <string>

// The desktop's text size and contrast change while the program runs when the
// settings manager publishes new settings (GNOME's text scaling, the
// high-contrast switch), when another manager takes over, or when the X
// resources change. A thread of its own keeps a display connection that hears
// all three and reads the look again.

namespace
{
    // The callback runs on this thread, not the caller's. It must not destroy the watch, as the
    // thread would then wait for its own end.
    class Watch final : public platform::DesktopLookWatch,
                        private juce::Thread
    {
    public:
        explicit Watch (std::function<void (platform::DesktopLook)> whenChanged)
            : juce::Thread ("Desktop look"), changed (std::move (whenChanged))
        {
        }

        bool start()
        {
            // On a failure here the destructor closes whatever was opened: the fields start as
            // null and -1.
            display = ::XOpenDisplay (nullptr);

            if (display == nullptr || ::pipe (wake) != 0)
                return false;

            const auto screen = DefaultScreen (display);
            root = RootWindow (display, screen);
            // The selection is per screen: screen 0 gives _XSETTINGS_S0.
            selection = ::XInternAtom (display, ("_XSETTINGS_S" + std::to_string (screen)).c_str(), False);
            managerMessage = ::XInternAtom (display, "MANAGER", False);
            settingsProperty = ::XInternAtom (display, "_XSETTINGS_SETTINGS", False);

            // A new manager tells the root window (StructureNotify); the X
            // resources are a property of the root window.
            ::XSelectInput (display, root, StructureNotifyMask | PropertyChangeMask);
            // Events are asked for before the baseline is read. A change in between then waits in
            // the queue and is compared later; the other way round it would be missed.
            followManager();
            last = platform::desktopLook();
            return startThread();
        }

        ~Watch() override
        {
            signalThreadShouldExit();

            if (wake[1] >= 0)
            {
                // The byte stays in the pipe, so poll returns at once even if the thread reaches
                // it only later.
                const char byte = 0;
                [[maybe_unused]] const auto written = ::write (wake[1], &byte, 1);
            }

            // The descriptors and the display are closed only after this, since the thread uses
            // both.
            stopThread (4000);

            for (auto fd : wake)
                if (fd >= 0)
                    ::close (fd);

            if (display != nullptr)
                ::XCloseDisplay (display);
        }

    private:
        // Listens to the manager's window, which publishes the settings.
        void followManager()
        {
            ::XGrabServer (display);
            // While the server is grabbed no other client can destroy the owner's window, so the
            // window selected below still exists. None means that no manager runs; its MANAGER
            // message on the root window will tell of one.
            manager = ::XGetSelectionOwner (display, selection);

            if (manager != None)
                ::XSelectInput (display, manager, StructureNotifyMask | PropertyChangeMask);

            ::XUngrabServer (display);
            ::XFlush (display);
        }

        bool affectsLook (const XEvent& event)
        {
            switch (event.type)
            {
                case ClientMessage:
                    // Managers of other selections announce themselves with the same message; the
                    // second data item names the selection.
                    if (event.xclient.message_type == managerMessage && (Atom) event.xclient.data.l[1] == selection)
                    {
                        followManager();
                        return true;
                    }
                    return false;

                case DestroyNotify:
                    // The manager has gone. A successor may already own the selection; if not, the
                    // look falls back to the X resources and still has to be read again.
                    if (event.xdestroywindow.window == manager && manager != None)
                    {
                        followManager();
                        return true;
                    }
                    return false;

                case PropertyNotify:
                    // Window managers change other root properties often, so only these two pairs
                    // of window and property cause a new reading.
                    return (event.xproperty.window == manager && event.xproperty.atom == settingsProperty)
                        || (event.xproperty.window == root && event.xproperty.atom == XA_RESOURCE_MANAGER);

                default:
                    return false;
            }
        }

        void run() override
        {
            while (! threadShouldExit())
            {
                bool changedNow = false;

                // The queue is emptied before poll: Xlib may have read events from the socket
                // while it waited for a reply, and poll would not report those.
                while (::XPending (display) > 0)
                {
                    XEvent event;
                    ::XNextEvent (display, &event);
                    // affectsLook stands on the left so that it runs for each event; after a true
                    // changedNow, || would skip it and the followManager call inside.
                    changedNow = affectsLook (event) || changedNow;
                }

                if (changedNow)
                {
                    const auto look = platform::desktopLook();

                    // Comparing doubles exactly works because desktopLook rounds to hundredths. A
                    // theme change that leaves the contrast as it was ends here without a call.
                    if (look.textScale != last.textScale || look.highContrast != last.highContrast)
                    {
                        last = look;
                        changed (look);
                    }
                }

                pollfd fds[] = { { ConnectionNumber (display), POLLIN, 0 }, { wake[0], POLLIN, 0 } };

                // A signal is no reason to stop: the descriptors show no events and the loop
                // starts again.
                if (::poll (fds, 2, -1) < 0 && errno != EINTR)
                    return;

                // Either the destructor wrote its byte or the connection to the X server is lost;
                // both end the thread.
                if ((fds[1].revents & POLLIN) != 0 || (fds[0].revents & (POLLHUP | POLLERR)) != 0)
                    return;
            }
        }

        std::function<void (platform::DesktopLook)> changed;
        Display* display = nullptr;
        int wake[2] = { -1, -1 };
        Window root = None, manager = None;
        Atom selection = None, managerMessage = None, settingsProperty = None;
        platform::DesktopLook last;
    };
}

namespace platform
{
    std::unique_ptr<DesktopLookWatch> watchDesktopLook (std::function<void (DesktopLook)> changed)
    {
        auto watch = std::make_unique<Watch> (std::move (changed));

        // A watch that could not start is destroyed here, and the caller gets null.
        if (! watch->start())
            return nullptr;

        return watch;
    }
}
