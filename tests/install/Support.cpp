/*
 * Gives the install tests their surroundings: temporary folders, private mounts, loopback HTTP
 * servers, hand-written zip files, fake plugin bundles and child processes. LoopbackServer accepts
 * connections and runs a handler for each on its own thread; FileServer supplies a handler that
 * looks up a file by path and can sign, throttle or cut the answer. Bundles carry their version in
 * every text file, so isCompleteBundle can tell a finished install from a mixed one. main sets up
 * the mount namespace before the tests, and the mount functions refuse to work without it.
 */
#include "Support.h"
#include "Signatures.h"
#include "services/Download.h"
#include "services/PublisherSignature.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <fcntl.h>
#include <iostream>
#include <sys/mman.h>

extern char** environ;

//==============================================================================
// Test processes run side by side: every folder is made exclusively.
static juce::File makeTemporaryFolder()
{
    char pattern[] = "/tmp/kestrune-install-XXXXXX";
    // mkdtemp writes the chosen name into pattern and makes the folder for its owner alone; mode
    // 0755 then lets other users enter and read it.
    auto* made = ::mkdtemp (pattern);
    ::chmod (pattern, 0755);
    return made != nullptr ? juce::File (made) : juce::File();
}

TemporaryFolder::TemporaryFolder()
    : folder (makeTemporaryFolder())
{
}

TemporaryFolder::~TemporaryFolder()
{
    folder.deleteRecursively();
}

// Set once in main, before the tests run. Every mount function below checks it first, so without a
// private namespace they return false and leave the machine's mounts alone.
static bool privateMounts = false;

bool hasPrivateMounts() { return privateMounts; }

bool mountTmpfs (const juce::File& folder, const juce::String& options)
{
    // The mount point has to exist first; it is created even when the mount is then refused.
    folder.createDirectory();
    return privateMounts && ::mount ("tmpfs", folder.getFullPathName().toRawUTF8(), "tmpfs", 0, options.toRawUTF8()) == 0;
}

bool bindMount (const juce::File& from, const juce::File& onto)
{
    return privateMounts && ::mount (from.getFullPathName().toRawUTF8(), onto.getFullPathName().toRawUTF8(), nullptr, MS_BIND, nullptr) == 0;
}

bool remountReadOnly (const juce::File& folder)
{
    // With MS_BIND the remount changes the flags of this one mount point, so the same files stay
    // writable through other paths. The folder must already be a mount point, for example from
    // bindMount.
    return privateMounts && ::mount (nullptr, folder.getFullPathName().toRawUTF8(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
}

bool unmount (const juce::File& folder)
{
    // MNT_DETACH takes the mount out of the tree at once, even while a process still has files
    // open in it.
    return privateMounts && ::umount2 (folder.getFullPathName().toRawUTF8(), MNT_DETACH) == 0;
}

//==============================================================================
LoopbackServer::LoopbackServer (Handler h, bool readsFirst) : handler (std::move (h)), readsRequest (readsFirst)
{
    listener = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int yes = 1;
    ::setsockopt (listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof (yes));

    // The port stays 0, so the kernel picks a free one and test processes can run side by side;
    // getsockname reads back which one it was.
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    ::bind (listener, reinterpret_cast<sockaddr*> (&address), sizeof (address));
    ::listen (listener, 64);

    socklen_t length = sizeof (address);
    ::getsockname (listener, reinterpret_cast<sockaddr*> (&address), &length);
    listeningPort = ntohs (address.sin_port);

    // Started last, because serve uses the listener and the handler straight away.
    thread = std::thread ([this] { serve(); });
}

LoopbackServer::~LoopbackServer()
{
    // Set before the shutdown, which wakes the blocked accept4 with an error: serve then finds the
    // flag and returns instead of trying again.
    stopping = true;
    ::shutdown (listener, SHUT_RDWR);
    ::close (listener);
    // Once the accepting thread has ended, nothing adds to connections any more and the loop below
    // can walk it. Handlers are waited for, so one that stalls on purpose must watch isStopping,
    // or this never returns.
    thread.join();

    for (auto& c : connections)
        c.join();
}

juce::StringArray LoopbackServer::requests() const
{
    std::lock_guard<std::mutex> guard (lock);
    return heads;
}

void LoopbackServer::serve()
{
    for (;;)
    {
        auto socket = ::accept4 (listener, nullptr, nullptr, SOCK_CLOEXEC);

        if (socket < 0)
        {
            // An error while the server is still wanted is passed over and the next connection
            // awaited.
            if (stopping)
                return;

            continue;
        }

        // Small pieces leave at once instead of being held back to be joined with later ones.
        int yes = 1;
        ::setsockopt (socket, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof (yes));

        // A thread for each connection keeps a stalled answer from holding up other requests. The
        // threads are kept until the destructor joins them.
        connections.emplace_back ([this, socket]
        {
            std::string head;
            char c;

            // Reads one byte at a time to stop exactly after the blank line, so a request body
            // stays unread in the socket. A client that hangs up ends the loop too.
            while (readsRequest && head.find ("\r\n\r\n") == std::string::npos && ::recv (socket, &c, 1, 0) == 1)
                head += c;

            auto text = juce::String (head);
            // "GET /v1/manual/a HTTP/1.1" gives "/v1/manual/a", the text between the first two
            // spaces.
            auto path = text.fromFirstOccurrenceOf (" ", false, false).upToFirstOccurrenceOf (" ", false, false);

            {
                // Noted before the handler runs, so requests() also shows requests whose answer is
                // still stalled. Handler threads and the test share the list, hence the lock.
                std::lock_guard<std::mutex> guard (lock);
                heads.add (text);
            }

            // A client that closed without sending a byte gets no answer. When requests aren't
            // read, the handler runs at once with an empty path.
            if (! head.empty() || ! readsRequest)
                handler (socket, path, text);

            ::shutdown (socket, SHUT_WR);
            ::close (socket);
        });
    }
}

void LoopbackServer::send (int socket, const void* data, size_t size)
{
    auto* bytes = static_cast<const char*> (data);

    while (size > 0)
    {
        // The kernel may take only part of the data, so the loop goes on with the rest.
        // MSG_NOSIGNAL turns a client that hung up into an error, which ends the sending quietly.
        auto sent = ::send (socket, bytes, size, MSG_NOSIGNAL);

        if (sent <= 0)
            return;

        bytes += sent;
        size -= (size_t) sent;
    }
}

void LoopbackServer::send (int socket, const juce::String& text)
{
    send (socket, text.toRawUTF8(), text.getNumBytesAsUTF8());
}

void LoopbackServer::respond (int socket, int status, const juce::MemoryBlock& body,
                              const juce::StringPairArray& headers, bool withLength)
{
    // Without a Content-Length the closing of the connection marks the end of the body, as the
    // Connection header announces.
    juce::String head = "HTTP/1.1 " + juce::String (status) + " Whatever\r\nConnection: close\r\n";

    for (auto& key : headers.getAllKeys())
        head << key << ": " << headers[key] << "\r\n";

    if (withLength)
        head << "Content-Length: " << (int) body.getSize() << "\r\n";

    send (socket, head + "\r\n");
    send (socket, body.getData(), body.getSize());
}

//==============================================================================
FileServer::FileServer()
    : server ([this] (int socket, const juce::String& path, const juce::String& requestHead)
      {
          // Works on a copy, so the lock is held only for the lookup and a test can change entries
          // during a slow transfer.
          Entry entry;
          bool found = false;

          {
              std::lock_guard<std::mutex> guard (entriesLock);
              auto it = entries.find (path);
              found = it != entries.end();
              if (found)
              {
                  entry = it->second;
                  // Cleared in the map but kept in the copy: this request is cut, and the next one
                  // for the same path gets everything.
                  it->second.cutOnceAfter = 0;
              }
          }

          // "Range: bytes=400-" gives 400; a request without the header starts at 0. An end given
          // after the dash is ignored.
          juce::int64 from = 0;
          for (auto& line : juce::StringArray::fromLines (requestHead))
              if (line.startsWithIgnoreCase ("range: bytes="))
                  from = line.fromFirstOccurrenceOf ("=", false, false).upToFirstOccurrenceOf ("-", false, false).getLargeIntValue();

          if (! found || entry.status != 200)
          {
              LoopbackServer::respond (socket, found ? entry.status : 404, textBlock ("{\"error\":\"not_found\"}"));
              return;
          }

          juce::StringPairArray headers;
          if (entry.digest.isNotEmpty())
              headers.set ("x-sha256", entry.digest);

          // "/v1/download/kestrune-summit/linux" splits into four parts, with the plugin at index
          // 2 and the platform at index 3; a manual's path has three.
          auto parts = juce::StringArray::fromTokens (path, "/", {});
          parts.removeEmptyStrings();

          if (entry.signs && parts.size() == 4 && parts[1] == "download")
          {
              // A version set in the entry is announced and, by default, signed too. Setting a
              // signature as well makes the two disagree, as when an older build is offered as a
              // newer one.
              auto version = entry.version.isNotEmpty() ? entry.version : archiveVersion (entry.file);
              headers.set ("x-version", version);
              headers.set ("x-signature", entry.signature.isNotEmpty() ? entry.signature
                                                                       : signArchive (entry.file, parts[2], parts[3], version));
          }
          else if (entry.signs && parts.size() == 3 && parts[1] == "manual")
          {
              headers.set ("x-signature", entry.signature.isNotEmpty() ? entry.signature
                                                                       : TestKey::first().sign (manualStatement (parts[2], fileSha256 (entry.file))));
          }

          auto size = entry.file.getSize();
          // A start at or beyond the end is treated as no range: the whole file goes out with
          // status 200. From 400 in a file of 1000 bytes, the answer is 206 with "bytes
          // 400-999/1000" and a length of 600.
          from = from > 0 && from < size ? from : 0;
          juce::String head = from > 0 ? "HTTP/1.1 206 Partial Content\r\nConnection: close\r\n" : "HTTP/1.1 200 OK\r\nConnection: close\r\n";
          if (from > 0)
              head << "Content-Range: bytes " << juce::String (from) << "-" << juce::String (size - 1) << "/" << juce::String (size) << "\r\n";
          if (entry.announcesLength)
              head << "Content-Length: " << juce::String (size - from) << "\r\n";
          for (auto& key : headers.getAllKeys())
              head << key << ": " << headers[key] << "\r\n";
          LoopbackServer::send (socket, head + "\r\n");

          // A throttled entry goes out in slices of a twentieth of its rate, each on time.
          auto slice = entry.bytesPerSecond > 0 ? juce::jlimit (1, 1 << 16, entry.bytesPerSecond / 20) : 1 << 16;
          auto started = juce::Time::getMillisecondCounterHiRes();
          juce::int64 sent = 0;

          juce::FileInputStream in (entry.file);
          in.setPosition (from);
          juce::HeapBlock<char> buffer (slice);

          for (int got; (got = in.read (buffer.get(), slice)) > 0;)
          {
              // Counts the bytes of this answer, not the position in the file. With a cut after
              // 100000 and slices of 65536, the second slice would reach 131072, so only 34464 of
              // it go out and the connection closes short.
              if (entry.cutOnceAfter > 0 && sent + got > entry.cutOnceAfter)
              {
                  LoopbackServer::send (socket, buffer.get(), (size_t) (entry.cutOnceAfter - sent));
                  return;
              }

              if (entry.bytesPerSecond > 0)
              {
                  // Reckoned from the start rather than from the previous slice, so delays don't
                  // add up. At 100000 bytes per second a slice is 5000 bytes, and the second is
                  // due after 50 ms.
                  auto due = started + 1000.0 * (double) sent / entry.bytesPerSecond;
                  auto wait = due - juce::Time::getMillisecondCounterHiRes();
                  if (wait > 0)
                      juce::Thread::sleep ((int) wait);
              }

              LoopbackServer::send (socket, buffer.get(), (size_t) got);
              sent += got;
          }
      })
{
}

//==============================================================================
juce::MemoryBlock textBlock (const juce::String& text)
{
    return juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

void ZipWriter::addFile (const juce::String& name, const juce::MemoryBlock& data, bool compress, juce::uint32 unixMode)
{
    // The checksum and size describe the data before compression, as zip requires; stored holds
    // what goes into the file. Method 8 is deflate, 0 is plain storage.
    Entry entry { name, {}, (juce::uint32) crc32 (0, static_cast<const Bytef*> (data.getData()), (uInt) data.getSize()),
                  (juce::uint32) data.getSize(), compress ? 8 : 0, unixMode };

    if (! compress)
    {
        entry.stored = data;
    }
    else
    {
        z_stream z {};
        // Negative window bits give a bare deflate stream without the zlib header, which is what a
        // zip entry holds.
        deflateInit2 (&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
        // Room for the worst case, so the single deflate call below can finish the stream; the
        // block is cut to the real length afterwards.
        entry.stored.setSize (deflateBound (&z, (uLong) data.getSize()) + 16);
        z.next_in = (Bytef*) data.getData();
        z.avail_in = (uInt) data.getSize();
        z.next_out = (Bytef*) entry.stored.getData();
        z.avail_out = (uInt) entry.stored.getSize();
        deflate (&z, Z_FINISH);
        entry.stored.setSize (z.total_out);
        deflateEnd (&z);
    }

    entries.push_back (entry);
}

void ZipWriter::addFolder (const juce::String& name)
{
    // Zip knows a folder by the slash at the end of its name, so one is added where it is lacking.
    // The mode carries the Unix folder type as well.
    entries.push_back ({ name.endsWithChar ('/') ? name : name + "/", {}, 0, 0, 0, 040755 });
}

void ZipWriter::addSymlink (const juce::String& name, const juce::String& target)
{
    auto data = textBlock (target);
    // A symlink's content is its target path, and only the file type in the mode 0120777 makes it
    // a link.
    entries.push_back ({ name, data, (juce::uint32) crc32 (0, (const Bytef*) data.getData(), (uInt) data.getSize()),
                         (juce::uint32) data.getSize(), 0, 0120777 });
}

void ZipWriter::addRaw (const juce::String& name, const juce::MemoryBlock& data, int method, juce::uint32 unixMode)
{
    // The data goes in as it is, whatever method says, and the checksum and size are those of the
    // given bytes. An entry may therefore contradict itself.
    entries.push_back ({ name, data, (juce::uint32) crc32 (0, (const Bytef*) data.getData(), (uInt) data.getSize()),
                         (juce::uint32) data.getSize(), method, unixMode });
}

void ZipWriter::addZeros (const juce::String& name, juce::uint64 zeroBytes, juce::uint64 declaredSize)
{
    // Only whole MiB are written: 3.5 MiB of zeroBytes gives three blocks. declaredSize goes into
    // the headers unchecked and may differ from what the stream unpacks to.
    constexpr size_t mebibyte = 1 << 20;
    std::vector<Bytef> zeros (mebibyte, 0), block (mebibyte), tail (64);

    // After a full flush the compressor starts afresh, so every further MiB of
    // zeros deflates to the same bytes: the stream is that block repeated.
    z_stream z {};
    deflateInit2 (&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    z.next_in = zeros.data();
    z.avail_in = (uInt) mebibyte;
    z.next_out = block.data();
    z.avail_out = (uInt) block.size();
    deflate (&z, Z_FULL_FLUSH);
    auto blockSize = z.total_out;
    z.next_out = tail.data();
    z.avail_out = (uInt) tail.size();
    deflate (&z, Z_FINISH);
    // total_out counts both deflate calls, so the block's share is taken off to leave the few
    // bytes that end the stream.
    auto tailSize = z.total_out - blockSize;
    deflateEnd (&z);

    auto blocks = zeroBytes / mebibyte;
    auto crcOfBlock = crc32 (0, zeros.data(), (uInt) mebibyte);
    uLong crc = 0;

    std::vector<Bytef> stream;
    stream.reserve ((size_t) (blocks * blockSize + tailSize));

    for (juce::uint64 i = 0; i < blocks; ++i)
    {
        stream.insert (stream.end(), block.begin(), block.begin() + (long) blockSize);
        // Joins checksums by length alone, without running over the zeros again for each block.
        crc = crc32_combine (crc, crcOfBlock, (z_off_t) mebibyte);
    }

    stream.insert (stream.end(), tail.begin(), tail.begin() + (long) tailSize);
    entries.push_back ({ name, juce::MemoryBlock (stream.data(), stream.size()), (juce::uint32) crc,
                         (juce::uint32) declaredSize, 8, 0100644 });
}

bool ZipWriter::writeTo (const juce::File& file) const
{
    // The directory is gathered while the entries are written, since it needs the offset of each
    // one and has to follow them all.
    juce::MemoryOutputStream out, directory;

    // Local and central headers share most fields, so one function writes both. The order and
    // widths are fixed by the zip format, and JUCE's writeInt and writeShort give the
    // little-endian bytes it needs.
    auto header = [] (juce::MemoryOutputStream& s, const Entry& e, bool central, juce::uint32 offset)
    {
        s.writeInt (central ? 0x02014b50 : 0x04034b50);
        if (central)
            s.writeShort ((short) ((3 << 8) | 20));   // made by Unix
        s.writeShort (20);
        s.writeShort (0x0800);                        // UTF-8 names
        s.writeShort ((short) e.method);
        // Time and date are constants, so the same entries always give the same bytes.
        s.writeShort (0);
        s.writeShort (0x21);
        s.writeInt ((int) e.crc);
        s.writeInt ((int) e.stored.getSize());
        s.writeInt ((int) e.size);
        s.writeShort ((short) e.name.getNumBytesAsUTF8());
        s.writeShort (0);

        if (central)
        {
            s.writeShort (0);
            s.writeShort (0);
            s.writeShort (0);
            // The upper half holds the Unix mode, which readers heed because the entry says it was
            // made by Unix; folders get the DOS folder bit too.
            s.writeInt ((int) ((e.unixMode << 16) | ((e.unixMode & 0170000) == 040000 ? 0x10 : 0)));
            s.writeInt ((int) offset);
        }

        s.write (e.name.toRawUTF8(), e.name.getNumBytesAsUTF8());
    };

    for (auto& e : entries)
    {
        // Taken before the local header is written, as the directory must point at that header and
        // not at the data.
        auto offset = (juce::uint32) out.getPosition();
        header (out, e, false, 0);
        out.write (e.stored.getData(), e.stored.getSize());
        header (directory, e, true, offset);
    }

    auto directoryOffset = (int) out.getPosition();
    out << directory.getMemoryBlock();
    out.writeInt (0x06054b50);
    out.writeShort (0);
    out.writeShort (0);
    // The format wants the count twice, for this disk and for the whole archive; here they are the
    // same.
    out.writeShort ((short) entries.size());
    out.writeShort ((short) entries.size());
    out.writeInt ((int) directory.getDataSize());
    out.writeInt (directoryOffset);
    out.writeShort (0);

    return file.replaceWithData (out.getData(), out.getDataSize()) || out.getDataSize() == 0;
}

//==============================================================================
juce::String moduleInfoText (const juce::String& version)
{
    // The class's version differs on purpose from the one at the top, so a reader that picks the
    // wrong field returns 9.9. isCompleteBundle compares this text exactly.
    return "{\n  \"Name\": \"Plugin\",\n  \"Version\": \"" + version + "\",\n  \"Classes\": [ { \"Version\": \"9.9\" } ]\n}\n";
}

static juce::String fillerText (const juce::String& version, int index, size_t size)
{
    auto line = "version " + version + " file " + juce::String (index) + "\n";
    juce::String text;

    // Adds whole lines until the size is reached, so the text may run slightly over. A size of 0
    // gives an empty text, which isCompleteBundle would not accept.
    while ((size_t) text.length() < size)
        text << line;

    return text;
}

juce::File makeBundle (const juce::File& folder, const juce::String& name, const juce::String& version,
                       int fillerFiles, size_t fillerSize)
{
    auto bundle = folder.getChildFile (name);
    auto base = name.upToLastOccurrenceOf (".", false, false);

    bundle.getChildFile ("Contents/x86_64-linux").createDirectory();
    bundle.getChildFile ("Contents/Resources").createDirectory();
    // Index -1 marks the library, so its text can't be mistaken for a filler file, which count
    // from 0.
    bundle.getChildFile ("Contents/x86_64-linux/" + base + ".so").replaceWithText (fillerText (version, -1, fillerSize), false, false, "\n");
    bundle.getChildFile ("Contents/Resources/moduleinfo.json").replaceWithText (moduleInfoText (version), false, false, "\n");

    for (int i = 0; i < fillerFiles; ++i)
        bundle.getChildFile ("Contents/Resources/part-" + juce::String (i) + ".dat").replaceWithText (fillerText (version, i, fillerSize), false, false, "\n");

    return bundle;
}

bool isCompleteBundle (const juce::File& bundle, const juce::String& version, int fillerFiles)
{
    auto base = bundle.getFileNameWithoutExtension();
    auto library = bundle.getChildFile ("Contents/x86_64-linux/" + base + ".so");

    if (! library.existsAsFile() || ! library.loadFileAsString().startsWith ("version " + version + " file -1\n"))
        return false;

    if (bundle.getChildFile ("Contents/Resources/moduleinfo.json").loadFileAsString() != moduleInfoText (version))
        return false;

    for (int i = 0; i < fillerFiles; ++i)
    {
        auto part = bundle.getChildFile ("Contents/Resources/part-" + juce::String (i) + ".dat");

        // The newline closes the comparison: without it, part 1 would also accept the text of part
        // 10.
        if (! part.loadFileAsString().startsWith ("version " + version + " file " + juce::String (i) + "\n"))
            return false;
    }

    // The two extra files are the library and moduleinfo.json. Anything left over from another
    // version fails the count, and so does the noise.bin that makePluginArchive can add.
    return bundle.findChildFiles (juce::File::findFiles, true).size() == fillerFiles + 2;
}

juce::File makePluginArchive (const juce::File& folder, const juce::StringArray& bundleNames,
                              const juce::String& version, int fillerFiles, size_t fillerSize,
                              size_t noiseSize)
{
    // A fresh name for each call keeps bundles from an earlier archive in the same folder out of
    // this one.
    auto tree = folder.getNonexistentChildFile ("tree", {}, false);
    juce::ZipFile::Builder builder;

    for (auto& name : bundleNames)
    {
        auto bundle = makeBundle (tree, name, version, fillerFiles, fillerSize);

        // Random bytes hardly compress, so noiseSize sets a lower bound for the archive's size.
        // Only the first bundle gets them.
        if (noiseSize > 0 && name == bundleNames[0])
        {
            juce::MemoryBlock noise (noiseSize);
            juce::Random::getSystemRandom().fillBitsRandomly (noise.getData(), noise.getSize());
            bundle.getChildFile ("Contents/Resources/noise.bin").replaceWithData (noise.getData(), noise.getSize());
        }

        // Names are relative to the tree, so each entry starts with its bundle's folder, as in
        // "Kestrune Summit.vst3/Contents/...".
        for (auto& f : bundle.findChildFiles (juce::File::findFiles, true))
            builder.addFile (f, 6, f.getRelativePathFrom (tree));
    }

    auto archive = folder.getNonexistentChildFile ("archive", ".zip", false);
    juce::FileOutputStream out (archive);
    builder.writeToStream (out, nullptr);
    out.flush();
    return archive;
}

//==============================================================================
int runProcess (const juce::StringArray& arguments, juce::String* output, int timeoutMs)
{
    juce::ChildProcess child;

    if (! child.start (arguments, output != nullptr ? juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr : 0))
        return -1;

    // Read before waiting for the end, because a child that fills the pipe would block until
    // someone empties it.
    auto text = output != nullptr ? child.readAllProcessOutput() : juce::String();

    if (! child.waitForProcessToFinish (timeoutMs))
    {
        child.kill();
        return -1;
    }

    // Reached only when the child has ended; after a -1 the caller's string is unchanged.
    if (output != nullptr)
        *output = text;

    return (int) child.getExitCode();
}

juce::String sha256sumOf (const juce::File& file)
{
    juce::String output;
    // Asks the system's tool rather than the program's own fileSha256, so the tests have an
    // independent digest. The tool prints the digest, spaces and the name; the part before the
    // first space is kept.
    runProcess ({ "sha256sum", file.getFullPathName() }, &output);
    return output.upToFirstOccurrenceOf (" ", false, false);
}

juce::File programFile()   { return juce::File (KESTRUNE_PROGRAM); }
juce::File jobRunnerFile() { return juce::File (KESTRUNE_JOB_RUNNER); }
juce::File quitProbeFile() { return juce::File (KESTRUNE_QUIT_PROBE); }

//==============================================================================
// Each test process takes a private mount namespace before any thread starts, so
// that tests may mount over machine-wide folders without touching them.
// "--hold-mapped FILE": maps the file the way a host maps a loaded plugin, says
// "mapped" and waits to be killed. The in-use tests start this binary so.
static int holdMapped (const char* path)
{
    auto fd = ::open (path, O_RDONLY | O_CLOEXEC);
    // A failed open is turned into MAP_FAILED, so one check covers both failures. The mapping
    // stays valid after the descriptor is closed.
    auto* mapping = fd >= 0 ? ::mmap (nullptr, 4096, PROT_READ, MAP_PRIVATE, fd, 0) : MAP_FAILED;

    if (mapping == MAP_FAILED)
        return 1;

    ::close (fd);
    // std::endl flushes, so a parent reading through a pipe sees the word while this process goes
    // on waiting.
    std::cout << "mapped" << std::endl;
    for (;;)
        ::pause();
}

juce::StringArray holdMappedCommand (const juce::File& file)
{
    // Starts this same test binary again; main recognises the flag only with exactly one argument
    // after it.
    return { juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
             "--hold-mapped", file.getFullPathName() };
}

int main (int argc, char** argv)
{
    // Comes before everything else, so the mapped process neither sets up mounts nor runs tests.
    if (argc == 3 && std::string (argv[1]) == "--hold-mapped")
        return holdMapped (argv[2]);

    // Needs root. A new namespace can still pass mounts on to the one it was copied from, so the
    // whole tree is made private before the flag allows any mounting.
    if (::geteuid() == 0 && ::unshare (CLONE_NEWNS) == 0
        && ::mount (nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0)
        privateMounts = true;

    ::signal (SIGPIPE, SIG_IGN);

    // Stays alive until the tests have returned, so they can use JUCE's message system.
    juce::ScopedJuceInitialiser_GUI juce;
    testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
