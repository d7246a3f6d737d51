/*
 * Resolves three folders the same way: the one beside the running executable if it exists, else a
 * path fixed at compile time.
 */
#include "Paths.h"

#include <filesystem>

namespace kestrune
{

namespace
{
    std::filesystem::path executableFolder()
    {
        std::error_code ec;
        auto exe = std::filesystem::read_symlink ("/proc/self/exe", ec);
        return ec ? std::filesystem::path() : exe.parent_path();
    }

    std::string besideOrBuilt (const char* name, const char* built)
    {
        auto beside = executableFolder() / name;
        std::error_code ec;

        // With no executable folder, the name alone would be looked up in the working directory,
        // so that case goes straight to the built path.
        if (! executableFolder().empty() && std::filesystem::exists (beside, ec))
            return beside.string();

        return built;
    }
}

std::string defaultPluginFolder()
{
    return besideOrBuilt ("plugins", KESTRUNE_SERVER_BUILT_PLUGINS);
}

std::string defaultWindowsPluginFolder()
{
    return besideOrBuilt ("plugins-windows", KESTRUNE_SERVER_BUILT_WINDOWS_PLUGINS);
}

std::string defaultManualsDir()
{
    return besideOrBuilt ("manuals", KESTRUNE_SERVER_BUILT_MANUALS);
}

} // namespace kestrune
