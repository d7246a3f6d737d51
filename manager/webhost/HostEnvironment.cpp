#include "HostEnvironment.h"

#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    bool isUnset (const char* name)  { return std::getenv (name) == nullptr; }

    std::string homeFolder()
    {
        if (const auto* home = std::getenv ("HOME"); home != nullptr && *home != 0)
            return home;

        if (const auto* entry = getpwuid (getuid()); entry != nullptr && entry->pw_dir != nullptr)
            return entry->pw_dir;

        return "/";
    }

    bool hasRenderNode()
    {
        auto* folder = opendir ("/dev/dri");

        if (folder == nullptr)
            return false;

        auto found = false;

        while (auto* entry = readdir (folder))
            if (std::strncmp (entry->d_name, "renderD", 7) == 0)
                found = true;

        closedir (folder);
        return found;
    }
}

void prepareHostEnvironment (bool darkGround)
{
    // A dark page ground: the GTK host around the web view is dark too, so no
    // light frame shows before the page paints.
    if (darkGround)
        setenv ("GTK_THEME", "Adwaita:dark", 0);

    // The page plays no media: no GStreamer plugins, so no registry scan (a
    // quarter of a second with a fresh cache), kept in a registry of the
    // program's own so that the person's other GStreamer programs keep theirs.
    if (isUnset ("GST_PLUGIN_SYSTEM_PATH_1_0") && isUnset ("GST_PLUGIN_SYSTEM_PATH")
        && isUnset ("GST_PLUGIN_PATH_1_0") && isUnset ("GST_PLUGIN_PATH"))
    {
        const auto* cache = std::getenv ("XDG_CACHE_HOME");
        const auto cacheFolder = cache != nullptr && *cache == '/' ? std::string (cache) : homeFolder() + "/.cache";

        setenv ("GST_PLUGIN_SYSTEM_PATH_1_0", "", 1);
        setenv ("GST_PLUGIN_PATH_1_0", "", 1);
        setenv ("GST_REGISTRY_1_0", (cacheFolder + "/" KESTRUNE_PROGRAM_NAME "/gstreamer-registry.bin").c_str(), 0);
    }

    // Without a session bus GLib starts dbus-launch for every process that asks
    // for one; point them at the user's bus address, which fails at once when absent.
    if (isUnset ("DBUS_SESSION_BUS_ADDRESS"))
    {
        const auto* runtime = std::getenv ("XDG_RUNTIME_DIR");
        const auto userBus = std::string (runtime != nullptr && *runtime != 0 ? runtime : "/nonexistent") + "/bus";
        struct stat info;

        if (stat (userBus.c_str(), &info) != 0)
            setenv ("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + userBus).c_str(), 0);
    }

    // No GPU render node: WebKit would draw through Mesa's software GL anyway,
    // and its DMABuf renderer and compositing only add work (and LLVM) there.
    // Nor does the host need GL: GDK would load Mesa to pick GL visuals, and
    // WebKit asks EGL for the GPU device before it starts each web process
    // unless told which it is (the first render node, absent like all the
    // others). Each costs the host Mesa and LLVM ahead of the web process:
    // about 50 ms and 19 MiB. With a GPU, WebKit's and GTK's own choices stay.
    if (! hasRenderNode())
    {
        setenv ("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
        setenv ("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
        setenv ("WEBKIT_WEB_RENDER_DEVICE_FILE", "/dev/dri/renderD128", 0);
        setenv ("GDK_GL", "disable", 0);
    }
}
