/*
 * Builds the zip archive of a demo plugin's VST3 bundle, and checks finished archives against the
 * bundle folders expected of them. Building reads the plugin module into memory, checks its format
 * for Windows, stamps the version into that copy, generates the module information and only then
 * opens the zip. Checking reads entry names alone, not the contents. Failures are reported as
 * text, and an empty text means success, so callers test for emptiness; the module information
 * works the other way round, where empty means that the plugin is unknown.
 */
#include "Archives.h"
#include "DemoClasses.h"

#include <nlohmann/json.hpp>
#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/stat.h>

namespace kestrune
{

namespace
{
    constexpr zip_uint8_t unixSystem = ZIP_OPSYS_UNIX;

    // Zip entries made on Unix keep the file mode in the upper 16 bits of the external attributes.
    // A regular file with 0755 is 0x81ED and becomes 0x81ED0000.
    zip_uint32_t unixMode (unsigned mode)
    {
        return (zip_uint32_t) mode << 16;
    }

    // Copies the message into a string, because libzip's text belongs to the archive; it must be
    // fetched before the archive is discarded.
    std::string zipError (zip_t* archive)
    {
        return zip_error_strerror (zip_get_error (archive));
    }

    // A file that cannot be opened leaves the stream failed and clears ok. An empty file still
    // counts as read, so the caller tests for empty data as well.
    std::string readFile (const std::string& path, bool& ok)
    {
        std::ifstream in (path, std::ios::binary);
        std::ostringstream data;
        data << in.rdbuf();
        ok = in.good() || in.eof();
        return data.str();
    }

    // Refuses names that could lead outside the folder an archive is unpacked into: absolute
    // paths, backslashes, colons as in "C:", and ".." as a whole path part. "a/../b" is refused,
    // "a..b" is not. An empty name is refused too.
    bool isUnsafeName (const std::string& name)
    {
        if (name.empty() || name[0] == '/' || name.find ('\\') != std::string::npos || name.find (':') != std::string::npos)
            return true;

        std::size_t start = 0;

        // The bound includes size() because after a trailing slash, as in "Echo.vst3/", start
        // equals the length; the last part is then empty and the loop ends.
        while (start <= name.size())
        {
            auto end = name.find ('/', start);
            auto part = name.substr (start, end == std::string::npos ? std::string::npos : end - start);

            if (part == "..")
                return true;

            if (end == std::string::npos)
                break;

            start = end + 1;
        }

        return false;
    }
}

std::string moduleInfoJson (const PluginEntry& plugin, const std::string& version)
{
    auto* demoClass = demo::findDemoClass (plugin.id);

    if (demoClass == nullptr)
        return {};

    auto subCategories = nlohmann::ordered_json::array();

    // Splits at the bars: "Fx|Delay" first gives "Fx" and leaves "Delay", which has no bar and
    // ends the loop. An empty text gives an empty list.
    for (std::string_view rest = demoClass->subCategories; ! rest.empty();)
    {
        auto bar = rest.find ('|');
        subCategories.push_back (std::string (rest.substr (0, bar)));
        rest = bar == std::string_view::npos ? std::string_view() : rest.substr (bar + 1);
    }

    auto classEntry = [&] (const char* cid, const char* category, const nlohmann::ordered_json& subs, int flags)
    {
        return nlohmann::ordered_json {
            { "CID", cid },
            { "Category", category },
            { "Name", plugin.name },
            { "Vendor", demo::vendor },
            { "Version", version },
            { "SDKVersion", demo::sdkVersion },
            { "Sub Categories", subs },
            { "Class Flags", flags },
            { "Cardinality", 2147483647 },
            { "Snapshots", nlohmann::ordered_json::array() },
        };
    };

    // The ordered JSON type keeps the members in the order they are added, which puts the
    // top-level "Version" before those of the classes. The plain type would sort them by name.
    nlohmann::ordered_json info;
    info["Name"] = plugin.name;
    info["Version"] = version;
    info["Factory Info"] = {
        { "Vendor", demo::vendor },
        { "URL", "" },
        { "E-Mail", "" },
        { "Flags", { { "Unicode", true }, { "Classes Discardable", false }, { "Component Non Discardable", false } } },
    };
    info["Compatibility"] = nlohmann::ordered_json::array();
    info["Classes"] = nlohmann::ordered_json::array ({
        classEntry (demoClass->processorCid, "Audio Module Class", subCategories, 1),   // distributable
        classEntry (demoClass->controllerCid, "Component Controller Class", nlohmann::ordered_json::array(), 0),
    });

    return info.dump (2) + "\n";
}

std::string stampVersion (std::string& library, const std::string& version)
{
    using namespace demo;

    // A version as long as the field is refused as well, so at least one zero byte is left to end
    // the text.
    if (version.size() >= versionFieldSize)
        return "the version " + version + " does not fit the plugin's version field";

    auto at = library.find (versionMarker, 0, versionMarkerSize);

    // A marker too near the end of the binary has no complete field after it, and writing there
    // would run past the data.
    if (at == std::string::npos || library.size() - at < versionMarkerSize + versionFieldSize)
        return "the plugin binary has no version field";

    // With two markers it would be unclear which field the factory reads. All checks come before
    // the first write, so a refused binary is unchanged.
    if (library.find (versionMarker, at + 1, versionMarkerSize) != std::string::npos)
        return "the plugin binary has more than one version field";

    auto field = library.begin() + (std::ptrdiff_t) (at + versionMarkerSize);
    // The old text is cleared first: writing "1.2.0" over "1.10.0" alone would leave "1.2.00". The
    // length of the binary stays the same, so no offset in it moves.
    std::fill (field, field + (std::ptrdiff_t) versionFieldSize, '\0');
    std::copy (version.begin(), version.end(), field);
    return {};
}

bool buildsArchivesFor (const std::string& platform)
{
    return platform == "linux" || platform == "windows";
}

// Any platform but "windows" gets ".so", so callers must first ask whether archives are built for
// it. The name comes from the plugin's id, whereas the module inside the archive is named after
// plugin.name.
std::string moduleFileName (const PluginEntry& plugin, const std::string& platform)
{
    return plugin.id + (platform == "windows" ? ".dll" : ".so");
}

std::string checkWindowsModule (const std::string& binary)
{
    // Reads little-endian values byte by byte: 64 86 gives 0x8664. The casts to unsigned char
    // prevent sign extension. Neither helper checks bounds, so the size tests below must come
    // before each read.
    auto word = [&] (std::size_t at) { return (unsigned) (unsigned char) binary[at] | (unsigned) (unsigned char) binary[at + 1] << 8; };
    auto dword = [&] (std::size_t at) { return (std::uint32_t) word (at) | (std::uint32_t) word (at + 2) << 16; };

    // 0x40 bytes are the least that hold the header offset, read as four bytes at 0x3c.
    if (binary.size() < 0x40 || binary.compare (0, 2, "MZ") != 0)
        return "not a Windows module (no MZ header)";

    // The PE header: its signature, the machine, the characteristics, then the
    // optional header's magic.
    auto pe = (std::size_t) dword (0x3c);

    // The first comparison keeps the subtraction from wrapping round. The 26 bytes reach to the
    // end of the magic at pe + 24: with pe at 0x80 the file needs at least 0x9a bytes. The
    // signature is given its length because it contains zero bytes.
    if (pe > binary.size() || binary.size() - pe < 26 || binary.compare (pe, 4, std::string ("PE\0\0", 4)) != 0)
        return "not a Windows module (no PE header)";

    constexpr unsigned machineAmd64 = 0x8664, fileDll = 0x2000, magicPe32Plus = 0x20b;

    if (word (pe + 4) != machineAmd64)
        return "not an x86-64 Windows module";

    if ((word (pe + 22) & fileDll) == 0)
        return "not a Windows DLL";

    if (word (pe + 24) != magicPe32Plus)
        return "not a PE32+ module";

    return {};
}

std::string writeBundleArchive (const PluginEntry& plugin, const std::string& platform, const std::string& version,
                                const std::string& pluginFolder, const std::string& zipPath)
{
    if (! buildsArchivesFor (platform))
        return "the server builds no " + platform + " archives";

    if (pluginFolder.empty())
        return "no folder of " + platform + " plugin modules was given";

    const bool windows = platform == "windows";
    auto modulePath = (std::filesystem::path (pluginFolder) / moduleFileName (plugin, platform)).string();
    bool readOk = false;
    auto library = readFile (modulePath, readOk);

    if (! readOk || library.empty())
        return "cannot read the plugin binary " + modulePath;

    if (windows)
        if (auto error = checkWindowsModule (library); ! error.empty())
            return error + " (" + modulePath + ")";

    // Only the copy in memory is stamped; the module in the plugin folder keeps its own field and
    // can serve for the next version.
    if (auto error = stampVersion (library, version); ! error.empty())
        return error + " (" + modulePath + ")";

    auto info = moduleInfoJson (plugin, version);

    if (info.empty())
        return "no plugin class is known for " + plugin.id;

    int error = 0;
    auto* archive = zip_open (zipPath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);

    if (archive == nullptr)
        return "cannot create " + zipPath;

    auto bundle = plugin.name + ".vst3/";
    std::string failure;

    // A failure is only noted and the remaining entries are still tried, so the text reported in
    // the end is that of the last failure.
    auto addFolder = [&] (const std::string& name)
    {
        auto index = zip_dir_add (archive, name.c_str(), ZIP_FL_ENC_UTF_8);

        if (index < 0 || zip_file_set_external_attributes (archive, (zip_uint64_t) index, 0, unixSystem, unixMode (S_IFDIR | 0755)) != 0)
            failure = zipError (archive);
    };

    auto addFile = [&] (const std::string& name, const std::string& data, unsigned mode)
    {
        // The final 0 tells libzip not to free the data, which it reads only on closing. The
        // strings passed in must therefore stay alive and unchanged until then.
        auto* source = zip_source_buffer (archive, data.data(), data.size(), 0);
        auto index = source == nullptr ? -1 : zip_file_add (archive, name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);

        if (index < 0)
        {
            // A source belongs to the archive once it has been added; after a failed add it is
            // still ours to free. Freeing a null source does nothing.
            zip_source_free (source);
            failure = zipError (archive);
            return;
        }

        if (zip_file_set_external_attributes (archive, (zip_uint64_t) index, 0, unixSystem, unixMode (S_IFREG | mode)) != 0)
            failure = zipError (archive);
    };

    addFolder (bundle);
    addFolder (bundle + "Contents/");
    addFolder (bundle + "Contents/Resources/");
    addFile (bundle + "Contents/Resources/moduleinfo.json", info, 0644);
    // Steinberg's layouts: the module is named after the bundle on Windows.
    auto architecture = bundle + (windows ? "Contents/x86_64-win/" : "Contents/x86_64-linux/");
    addFolder (architecture);
    // For a plugin named "Echo" this is Echo.vst3/Contents/x86_64-win/Echo.vst3 on Windows and
    // Echo.vst3/Contents/x86_64-linux/Echo.so on Linux.
    addFile (architecture + plugin.name + (windows ? ".vst3" : ".so"), library, 0755);

    if (! failure.empty())
    {
        zip_discard (archive);
        return "cannot build " + zipPath + ": " + failure;
    }

    // The buffers above must live until the archive is written here.
    if (zip_close (archive) != 0)
    {
        // A failed close leaves the archive open, so it has to be discarded, after its error has
        // been read.
        failure = zipError (archive);
        zip_discard (archive);
        return "cannot write " + zipPath + ": " + failure;
    }

    return {};
}

std::string checkArchive (const std::string& zipPath, const PluginEntry& plugin, const std::string& platform)
{
    int error = 0;
    auto* archive = zip_open (zipPath.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);

    if (archive == nullptr)
        return zipPath + " is not a readable zip archive";

    auto expected = bundleNames (plugin, platform);
    std::set<std::string> allowed (expected.begin(), expected.end()), seen;
    auto count = zip_get_num_entries (archive, 0);
    std::string failure;

    for (zip_int64_t i = 0; i < count && failure.empty(); ++i)
    {
        // Names are taken as the raw bytes stored, without conversion. A name that cannot be read
        // becomes empty and is refused as unsafe.
        const char* raw = zip_get_name (archive, (zip_uint64_t) i, ZIP_FL_ENC_RAW);
        std::string name = raw != nullptr ? raw : "";

        if (isUnsafeName (name))
            failure = "unsafe entry name \"" + name + "\"";
        else if (auto top = name.substr (0, name.find ('/')); allowed.count (top) == 0)
            failure = "entry \"" + name + "\" lies outside the bundles " + expected.front() + (expected.size() > 1 ? " and " + expected.back() : "");
        else
            seen.insert (top);
    }

    zip_discard (archive);

    // Only allowed names enter seen, so equal sizes mean equal sets. An archive without entries
    // fails here when a bundle is expected.
    if (failure.empty() && seen.size() != allowed.size())
        failure = "a bundle folder is missing (expected " + expected.front() + (expected.size() > 1 ? " and " + expected.back() : "") + ")";

    return failure;
}

} // namespace kestrune
