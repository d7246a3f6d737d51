/*
 * Carries out install operations for one place, fed in either of two ways. A job file is read
 * whole and its items run in order on one PlaceWork until the first error, which becomes the
 * result file's text. Request lines are instead cut from an input stream and handed to an
 * OperationQueue, whose callbacks write answer lines while more requests are read. Either way the
 * exit code is 0 only when no operation failed. Under the macOS layout a single local archive can
 * also be extracted and installed directly, through a temporary run folder.
 */
#include "Helper.h"
#include "Catalog.h"
#include "InstallJob.h"
#include "PlaceWork.h"
#include "Recovery.h"
#include "Replacement.h"
#include "../platform/Platform.h"
#include "../services/Download.h"

#include <mutex>

namespace
{
    constexpr juce::int64 largestJobFile = 1 << 20;
    constexpr int deepestJobNesting = 16;

    // The JSON reader recurses once per level; a hostile file must not reach it deep.
    bool isShallowJson (const juce::String& text)
    {
        // Brackets inside strings do not count, and an escaped quote does not end a string: in
        // "a\"[" the bracket is still text. Sixteen open levels pass, the seventeenth answers
        // false. Whether the brackets match is left to the parser.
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

    // The job text, read up to the limit and no further; empty when it is longer.
    juce::String readJobText (const juce::File& jobFile)
    {
        auto fd = platform::openRegularFile (jobFile);

        if (fd < 0)
            return {};

        juce::MemoryOutputStream text;
        // The size is tested after each append, so a text of exactly 1,048,576 bytes is accepted
        // and one byte more makes the callback answer false.
        auto ok = platform::readWhole (fd, [&text] (const void* data, size_t size)
        {
            return text.write (data, size) && text.getDataSize() <= (size_t) largestJobFile;
        });

        platform::closeFile (fd);
        return ok ? text.toUTF8() : juce::String();
    }

    juce::Array<juce::var> readJobItems (const juce::File& jobFile)
    {
        auto text = readJobText (jobFile);
        juce::var job;

        // The depth scan has to stand before the parse in this chain, as it keeps deep nesting
        // from the recursive reader. Each failure gives an empty list, which runHelperJob reports
        // as install_failed, just like a job without items.
        if (! isShallowJson (text) || juce::JSON::parse (text, job).failed() || ! job.isObject())
            return {};

        if (auto* items = job.getProperty ("items", {}).getArray())
            return *items;

        return {};
    }

    // Nothing is converted: a number or a missing member reads as empty text, so "version": 5
    // gives an empty version.
    juce::String textMember (const juce::var& element, const char* name)
    {
        if (! element.isObject())
            return {};

        auto value = element.getProperty (name, {});
        return value.isString() ? value.toString() : juce::String();
    }

    PlaceOperation installOperation (const juce::var& element)
    {
        // A relative path becomes an empty File, because juce::File expects an absolute one and
        // would otherwise depend on the working directory.
        auto zip = textMember (element, "zip");
        PlaceOperation operation { Operation::install, textMember (element, "id"),
                                   juce::File::isAbsolutePath (zip) ? juce::File (zip) : juce::File(), textMember (element, "sha256"),
                                   textMember (element, "version"), textMember (element, "signature") };
        // Only a real JSON true allows an older version; the text "true" or the number 1 would
        // convert to true, so the type is tested first.
        operation.olderAllowed = element.getProperty ("older", {}).isBool() && (bool) element.getProperty ("older", {});
        return operation;
    }

    constexpr size_t longestRequestLine = 1 << 16;
    constexpr int mostRequests = 1000;
}

int runHelperJob (const Folders& folders, const juce::File& jobFile)
{
    // The result goes back into the folder the job was named in, opened once
    // now: a link swapped meanwhile leads nowhere else, and only a folder of
    // the person who asked is written into.
    platform::OpenedFolder jobFolder (jobFile.getParentDirectory());
    auto resultName = jobFile.getFileName() + ".result";

    // Without a folder to write into there is no result file, and the exit code alone tells the
    // failure.
    if (! jobFolder.belongsToRequester())
        return 1;

    auto items = readJobItems (jobFile);

    if (items.isEmpty())
        return writeResult (jobFolder, resultName, "install_failed") ? 1 : 0;

    PlaceWork work (folders);
    juce::String error;

    // The first error ends the loop: later items are not tried, and that one code stands for the
    // whole job.
    for (auto& element : items)
    {
        error = element.isObject() ? work.run (installOperation (element)) : juce::String ("install_failed");

        if (error.isNotEmpty())
            break;
    }

    return writeResult (jobFolder, resultName, error) ? 1 : 0;
}

int runHelperRequests (const Folders& folders, int input, int output)
{
    // Guards the output and both flags, since the queue's callbacks and takeLine may write from
    // different threads and two lines must not mix.
    std::mutex answering;
    bool allDone = true, answered = true;
    int requests = 0;

    // Answers go out as each is done, whichever thread did it; a wait for the
    // place's turn is told first, with whose it is.
    OperationQueue queue (folders, [&] (int index, const juce::String& error)
    {
        auto line = answerLine (index, error) + "\n";
        std::lock_guard<std::mutex> guard (answering);
        allDone = allDone && error.isEmpty();
        // The write stands before "&& answered" so that it is still attempted after an earlier one
        // failed.
        answered = platform::writeAll (output, line.toRawUTF8(), line.getNumBytesAsUTF8()) && answered;
    }, 3, [&] (const juce::String& holder)
    {
        auto line = waitingLine (holder) + "\n";
        std::lock_guard<std::mutex> guard (answering);
        platform::writeAll (output, line.toRawUTF8(), line.getNumBytesAsUTF8());
    });

    // One request a line; the caller hands them over while earlier ones run.
    std::string pending;

    auto takeLine = [&] (const std::string& line)
    {
        int index = -1;
        auto operation = parseOperationLine (juce::String::fromUTF8 (line.data(), (int) line.size()), index);

        // A line that left the index negative, or that names a plugin the catalog lacks, is
        // answered here and never enters the queue.
        if (index < 0 || findPlugin (operation.plugin) == nullptr)
        {
            auto text = answerLine (index, "install_failed") + "\n";
            std::lock_guard<std::mutex> guard (answering);
            allDone = false;
            platform::writeAll (output, text.toRawUTF8(), text.getNumBytesAsUTF8());
        }
        else
        {
            queue.add (index, operation);
        }

        // Refused lines count too. The thousandth request is still handled before the false answer
        // ends the reading.
        return ++requests < mostRequests;
    };

    auto ok = platform::readWhole (input, [&] (const void* data, size_t size)
    {
        pending.append (static_cast<const char*> (data), size);

        // A chunk may end anywhere: from "ab\ncd" the line "ab" is taken and "cd" waits in pending
        // for the next chunk.
        for (auto end = pending.find ('\n'); end != std::string::npos; end = pending.find ('\n'))
        {
            auto line = pending.substr (0, end);
            pending.erase (0, end + 1);

            if (! takeLine (line))
                return false;
        }

        // Measured after the complete lines are gone, so it bounds the unfinished one to 65,536
        // bytes.
        return pending.size() <= longestRequestLine;
    });

    // Must come before the lock is taken: the remaining answers need the same mutex, and holding
    // it while waiting for them would deadlock.
    queue.finish();
    std::lock_guard<std::mutex> guard (answering);
    // Text left in pending means the last request had no line end; it was not carried out, so the
    // exit code is 1.
    return ok && allDone && answered && pending.empty() ? 0 : 1;
}

bool writeResult (const platform::OpenedFolder& folder, const juce::String& resultName, const juce::String& errorCode)
{
    folder.replaceFile (resultName, errorCode.isEmpty() ? juce::String ("ok") : errorCode);
    return errorCode.isNotEmpty();
}

bool writeResult (const juce::File& resultFile, const juce::String& errorCode)
{
    return writeResult (platform::OpenedFolder (resultFile.getParentDirectory()), resultFile.getFileName(), errorCode);
}

juce::String installLocalZip (const Folders& folders, const juce::String& pluginId, const juce::File& archive)
{
    if (folders.platform != Folders::macLayout || findPlugin (pluginId) == nullptr || archive.getFullPathName().isEmpty())
        return "install_failed";

    if (! archive.existsAsFile())
        return "install_failed";

    auto runFolder = folders.dataFolder.getChildFile ("staging").getChildFile (randomName());
    // The digest is computed from the archive itself, as no server announced one; version and
    // signature stay empty.
    JobItem item { pluginId, archive, fileSha256 (archive) };

    auto error = extractBundles (folders, item, runFolder);

    if (error.isEmpty())
        error = installBundles (folders, pluginId, runFolder);

    // Reached after success and failure alike, so a partly extracted archive does not stay in
    // staging.
    runFolder.deleteRecursively();
    return error;
}
