#include "Helper.h"
#include "Catalog.h"
#include "ExtractionLimits.h"
#include "InstallJob.h"
#include "Recovery.h"
#include "Replacement.h"
#include "../services/Download.h"
#include "../services/FileStreams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    constexpr juce::int64 largestJobFile = 1 << 20;
    constexpr int deepestJobNesting = 16;

    // The JSON reader recurses once per level; a hostile file must not reach it deep.
    bool isShallowJson (const juce::String& text)
    {
        int depth = 0;
        bool inString = false, escaped = false;

        for (auto c : text)
        {
            if (inString)
            {
                if (escaped)            escaped = false;
                else if (c == '\\')     escaped = true;
                else if (c == '"')      inString = false;
            }
            else if (c == '"')          inString = true;
            else if (c == '[' || c == '{')
            {
                if (++depth > deepestJobNesting)
                    return false;
            }
            else if (c == ']' || c == '}')
                --depth;
        }

        return true;
    }

    // Paths in the job lead into folders of the requesting user: a FIFO there
    // would hold open() forever, a link could lead anywhere, and a device has no
    // end. Only a regular file at the path itself is opened for reading.
    int openRegularFile (const juce::File& file)
    {
        auto fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        struct stat info {};

        if (fd >= 0 && (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode)))
        {
            ::close (fd);
            return -1;
        }

        return fd;
    }

    // The job text, read up to the limit and no further; empty when it is longer.
    juce::String readJobText (const juce::File& jobFile)
    {
        auto fd = openRegularFile (jobFile);

        if (fd < 0)
            return {};

        juce::MemoryOutputStream text;
        auto ok = readWhole (fd, [&text] (const void* data, size_t size)
        {
            return text.write (data, size) && text.getDataSize() <= (size_t) largestJobFile;
        });

        ::close (fd);
        return ok ? text.toUTF8() : juce::String();
    }

    juce::Array<juce::var> readJobItems (const juce::File& jobFile)
    {
        auto text = readJobText (jobFile);
        juce::var job;

        if (! isShallowJson (text) || juce::JSON::parse (text, job).failed() || ! job.isObject())
            return {};

        if (auto* items = job.getProperty ("items", {}).getArray())
            return *items;

        return {};
    }

    juce::String textMember (const juce::var& element, const char* name)
    {
        if (! element.isObject())
            return {};

        auto value = element.getProperty (name, {});
        return value.isString() ? value.toString() : juce::String();
    }

    // The archive lies in a folder its owner can change at any time: take a private
    // copy and hash that, so that what is checked is what gets extracted.
    juce::String copyWithDigest (const juce::File& source, const juce::File& copy)
    {
        auto in = openRegularFile (source);

        if (in < 0)
            return {};

        // The copy lands on the system's file system: it must not fill it.
        struct stat info {};
        auto free = freeSpaceFor (copy.getParentDirectory());

        if (::fstat (in, &info) != 0 || (free >= 0 && (juce::int64) info.st_size + ExtractionLimits().freeSpaceMargin > free))
        {
            ::close (in);
            return {};
        }

        auto out = ::open (copy.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);

        Sha256 sha;
        auto ok = out >= 0 && readWhole (in, [&sha, out] (const void* data, size_t size)
        {
            return sha.update (data, size) && writeAll (out, data, size);
        });

        if (out >= 0 && ::close (out) != 0)
            ok = false;

        ::close (in);

        return ok ? sha.hexDigest() : juce::String();
    }

    juce::String installItem (const Folders& folders, const juce::var& element, const juce::File& runFolder)
    {
        auto id = textMember (element, "id");
        auto zipPath = textMember (element, "zip");
        auto sha256 = textMember (element, "sha256");

        if (findPlugin (id) == nullptr)
            return "install_failed";

        if (! juce::File::isAbsolutePath (zipPath) || ! juce::File (zipPath).existsAsFile())
            return "install_failed";

        if (! isValidDigest (sha256))
            return "corrupt_download";

        if (! runFolder.createDirectory())
            return "install_failed";

        auto copy = runFolder.getChildFile (id + ".zip");
        auto digest = copyWithDigest (juce::File (zipPath), copy);

        if (digest.isEmpty())
            return "install_failed";

        if (! digest.equalsIgnoreCase (sha256))
            return "corrupt_download";

        auto extractionFolder = runFolder.getChildFile (id);

        if (auto error = extractBundles (folders, { id, copy, sha256 }, extractionFolder); error.isNotEmpty())
            return error;

        return installBundles (folders, id, extractionFolder);
    }
}

int runHelperJob (const Folders& folders, const juce::File& jobFile)
{
    // Installed files must be readable by every user, whatever umask we inherited.
    ::umask (022);

    auto resultFile = jobFile.getSiblingFile (jobFile.getFileName() + ".result");
    auto items = readJobItems (jobFile);

    if (items.isEmpty())
        return writeResult (resultFile, "install_failed") ? 1 : 0;

    recoverInterruptedRuns (folders);
    emptyTrash (folders);

    auto runFolder = folders.stagingFolder.getChildFile (randomName());
    juce::String error;

    // Each item starts from an empty run folder, so that a plugin named twice
    // in one job is installed twice, in order.
    for (auto& element : items)
    {
        error = installItem (folders, element, runFolder);
        runFolder.deleteRecursively();

        if (error.isNotEmpty())
            break;
    }

    return writeResult (resultFile, error) ? 1 : 0;
}

bool writeResult (const juce::File& resultFile, const juce::String& errorCode)
{
    auto text = errorCode.isEmpty() ? juce::String ("ok") : errorCode;

    // Written as root into the requesting user's folder: a fresh, exclusive
    // temporary file (never a path that user prepared), then renamed over the result.
    auto pattern = resultFile.getSiblingFile (".result-XXXXXX").getFullPathName().toStdString();
    auto fd = ::mkstemp (pattern.data());

    if (fd >= 0)
    {
        auto* utf8 = text.toRawUTF8();
        auto size = strlen (utf8);
        bool written = ::write (fd, utf8, size) == (ssize_t) size;
        ::fchmod (fd, 0644);

        if (::close (fd) == 0 && written && ::rename (pattern.c_str(), resultFile.getFullPathName().toRawUTF8()) == 0)
            return errorCode.isNotEmpty();

        ::unlink (pattern.c_str());
    }

    return errorCode.isNotEmpty();
}

juce::String installLocalZip (const Folders& folders, const juce::String& pluginId, const juce::File& archive)
{
    if (folders.platform != Folders::macLayout || findPlugin (pluginId) == nullptr || archive.getFullPathName().isEmpty())
        return "install_failed";

    if (! archive.existsAsFile())
        return "install_failed";

    auto runFolder = folders.dataFolder.getChildFile ("staging").getChildFile (randomName());
    JobItem item { pluginId, archive, fileSha256 (archive) };

    auto error = extractBundles (folders, item, runFolder);

    if (error.isEmpty())
        error = installBundles (folders, pluginId, runFolder);

    runFolder.deleteRecursively();
    return error;
}
