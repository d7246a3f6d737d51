#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <map>
#include <thread>

//==============================================================================
/** A folder below the temporary folder, removed with its contents at the end of the scope. */
struct TemporaryFolder
{
    TemporaryFolder();
    ~TemporaryFolder();

    juce::File folder;
};

/** True when this test process runs in its own mount namespace and may mount. */
bool hasPrivateMounts();

/** Mounts a fresh tmpfs over the folder (inside the private namespace only). */
bool mountTmpfs (const juce::File& folder, const juce::String& options = "mode=0755");
bool bindMount (const juce::File& from, const juce::File& onto);
bool remountReadOnly (const juce::File& folder);
bool unmount (const juce::File& folder);

//==============================================================================
/** A raw TCP server on 127.0.0.1: every connection reads one request head and
    hands it, with the socket, to the handler, which writes whatever it likes. */
class LoopbackServer
{
public:
    using Handler = std::function<void (int socket, const juce::String& path, const juce::String& head)>;

    /** With readsRequest false the handler runs as soon as a connection stands,
        before anything was read (path and head are then empty). */
    explicit LoopbackServer (Handler handler, bool readsRequest = true);
    ~LoopbackServer();

    int port() const { return listeningPort; }
    bool isStopping() const { return stopping; }
    juce::String address() const { return "http://127.0.0.1:" + juce::String (listeningPort); }

    /** The request heads received so far, in order. */
    juce::StringArray requests() const;

    static void send (int socket, const juce::String& text);
    static void send (int socket, const void* data, size_t size);

    /** Writes a whole response: status line, the headers, Content-Length and the body. */
    static void respond (int socket, int status, const juce::MemoryBlock& body,
                         const juce::StringPairArray& headers = {}, bool withLength = true);

private:
    void serve();

    Handler handler;
    bool readsRequest = true;
    int listener = -1;
    int listeningPort = 0;
    std::atomic<bool> stopping { false };
    std::thread thread;
    std::vector<std::thread> connections;
    mutable std::mutex lock;
    juce::StringArray heads;
};

/** A loopback server that serves files by path, with an "x-sha256" header of
    the caller's choice and the publisher's signature. */
struct FileServer
{
    struct Entry
    {
        juce::File file;
        juce::String digest;   // sent as x-sha256 unless empty
        int status = 200;
        int bytesPerSecond = 0;        // 0: as fast as the socket takes it
        bool announcesLength = true;   // false: no Content-Length, the body ends with the connection
        juce::int64 cutOnceAfter = 0;  // > 0: the next answer breaks off after that many bytes

        // "x-signature" and "x-version". A download's archive is signed by
        // default with the first test key, as the publisher signs it, for the
        // plugin and platform of its path and its own version, and a manual
        // for its line; given texts are sent as they are, and signs false
        // sends neither.
        juce::String signature;
        juce::String version;
        bool signs = true;
    };

    // "Range: bytes=N-" is answered with 206 and the rest of the file.

    FileServer();

    std::map<juce::String, Entry> entries;   // fill before requests arrive
    std::mutex entriesLock;
    LoopbackServer server;
};

//==============================================================================
/** Writes zip archives entry by entry, with any name, method and attributes. */
class ZipWriter
{
public:
    void addFile (const juce::String& name, const juce::MemoryBlock& data, bool deflate = true, juce::uint32 unixMode = 0100644);
    void addFolder (const juce::String& name);
    void addSymlink (const juce::String& name, const juce::String& target);

    /** An entry whose method field says something else (12 is bzip2); the data is stored as given. */
    void addRaw (const juce::String& name, const juce::MemoryBlock& data, int method, juce::uint32 unixMode);

    /** A deflated file of zeroBytes zeros (a multiple of 1 MiB) that declares
        declaredSize bytes: a few kB of archive per MiB, as zip bombs are made. */
    void addZeros (const juce::String& name, juce::uint64 zeroBytes, juce::uint64 declaredSize);

    bool writeTo (const juce::File& file) const;

private:
    struct Entry
    {
        juce::String name;
        juce::MemoryBlock stored;
        juce::uint32 crc = 0;
        juce::uint32 size = 0;
        int method = 0;
        juce::uint32 unixMode = 0;
    };

    std::vector<Entry> entries;
};

//==============================================================================
/** Text of a moduleinfo.json declaring the version. */
juce::String moduleInfoText (const juce::String& version);

/** Writes <folder>/<name>.vst3 with a library, a module information file and
    filler files, every one of which carries the version. */
juce::File makeBundle (const juce::File& folder, const juce::String& name, const juce::String& version,
                       int fillerFiles = 3, size_t fillerSize = 1000);

/** True when the bundle is whole and every file in it belongs to the version. */
bool isCompleteBundle (const juce::File& bundle, const juce::String& version, int fillerFiles = 3);

/** A zip of the plugin's bundle(s) in the given version, made from a bundle tree.
    With noiseSize, the first bundle also holds Contents/Resources/noise.bin of
    that many random bytes, which no compression shrinks. */
juce::File makePluginArchive (const juce::File& folder, const juce::StringArray& bundleNames,
                              const juce::String& version, int fillerFiles = 3, size_t fillerSize = 1000,
                              size_t noiseSize = 0);

juce::MemoryBlock textBlock (const juce::String& text);

//==============================================================================
/** Runs a program with arguments; answers its exit code, or -1 when it could not
    run or did not end in time. Output is kept in output when given. */
int runProcess (const juce::StringArray& arguments, juce::String* output = nullptr, int timeoutMs = 120000);

/** The digest as the system's sha256sum tool computes it. */
juce::String sha256sumOf (const juce::File& file);

/** A command that starts a process mapping the file and printing "mapped". */
juce::StringArray holdMappedCommand (const juce::File& file);

/** The program under test, the job runner and the quit probe. */
juce::File programFile();
juce::File jobRunnerFile();
juce::File quitProbeFile();
