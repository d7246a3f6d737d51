#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** Everything the program asks of the operating system, behind one neutral
    interface. Each group is implemented in its own thing_<os>.cpp file; the
    build picks the files of the target system. */
// The window's own concerns take these by name only: what needs no window
// builds without JUCE's graphics.
namespace juce
{
    class Image;
    template <typename> class Rectangle;
}

namespace platform
{
    //==============================================================================
    // Folders (folders_linux.cpp)

    /** The per-user settings folder of the program (the folder itself, not its parent). */
    juce::File userDataFolder();

    /** The per-user folder of the program's own work files and kept versions. */
    juce::File userWorkFolder();

    /** The machine-wide folder that receives VST3 bundles. */
    juce::File commonVst3Folder();

    /** The person's own VST3 folder, which hosts search before the machine-wide one. */
    juce::File userVst3Folder();

    /** The person's own VST3 folder as people write it ("~/.vst3"), for texts. */
    juce::String userVst3FolderAsWritten();

    /** The distribution's VST3 folder, which hosts search last. */
    juce::File distributionVst3Folder();

    /** The Flatpak installations whose apps may be VST3 hosts: system-wide, then the person's. */
    juce::Array<juce::File> flatpakInstallations();

    /** Moves what older versions left under other names to the folders above,
        once, and makes the per-user folders private to the person (0700). */
    void settlePerUserFolders();

    /** Creates the folder and any missing parents that are below the home
        folder private to the person (0700). False when it does not exist after. */
    bool createPrivateFolder (const juce::File& folder);

    /** The machine-wide, administrator-only folder for run folders and the trash. */
    juce::File machineStagingFolder();

    /** The platform name used in download addresses. */
    juce::String downloadPlatformName();

    /** The helper roles' test of an absolute path argument. */
    bool isAbsolutePathArgument (const juce::String& path);

    //==============================================================================
    // The programs (programs_linux.cpp)

    /** The command-line program: the one on PATH, which runs the commands and
        the helpers (polkit's action names it), and which starts the window's
        program for everything else. On Windows the one program is both. */
    juce::File commandLineProgram();

    /** The window's program, which the command-line program starts in its own
        place when asked for no command. */
    juce::File windowProgram();

    /** Runs the program in this process's place, with the arguments given
        (argv[0] first, a null at the end) and the same environment. Answers
        only when it could not. */
    void runInstead (const juce::File& program, const char* const* argv);

    //==============================================================================
    // Language (language_linux.cpp)

    /** The person's preferred interface language as a tag such as "pt-BR", or
        "en" when the system tells nothing. */
    juce::String displayLanguage();

    //==============================================================================
    // Opening things (opener_linux.cpp)

    /** Told how the desktop's handler ended: its exit code, 0 when it succeeded,
        -1 when it did not end by itself. */
    using HandlerEnded = std::function<void (int exitCode)>;

    /** Hands an address or a document path to the desktop's default handler.
        The text is passed as one argument, never through a shell; returns at once
        without waiting for the handler. False when it could not be started.
        When it started, whenEnded is called on a thread of its own once the
        handler has ended (which may be only when a viewer it ran is closed). */
    bool openWithDefaultHandler (const juce::String& addressOrPath, HandlerEnded whenEnded = {});

    //==============================================================================
    // Session key (session_key_linux.cpp)

    /** The per-user secret key that seals the stored session token
        (crypto_secretbox_KEYBYTES bytes). Looks it up in the desktop's Secret
        Service, or in a key file only the user can read; with create, makes and
        stores a new key when none exists. Empty when no key could be had. */
    juce::MemoryBlock sessionKey (bool create);

    //==============================================================================
    // Single instance (single_instance_linux.cpp)

    /** One plugin manager per user. The first process owns the instance and
        hears about later starts; a later start hands over its command line. */
    class SingleInstance
    {
    public:
        using Listener = std::function<void (const juce::String& commandLine)>;

        SingleInstance();
        ~SingleInstance();

        /** Tries to become the running instance. When another process already is,
            sends it the command line (it then comes to the front) and answers false. */
        bool claim (const juce::String& commandLine);

        /** Called on the message thread for every later start. */
        void setListener (Listener newListener);

    private:
        struct Impl;
        std::unique_ptr<Impl> impl;
    };

    //==============================================================================
    // Display (display_linux.cpp)

    /** True when a window can be shown: $DISPLAY names a display that opens.
        displayName receives $DISPLAY (empty when it is not set). Opens and
        closes one connection to find out. */
    bool canOpenDisplay (juce::String& displayName);

    //==============================================================================
    // Terminal (terminal_linux.cpp)

    /** Readies the process for whatever role it takes, before anything else:
        on Linux a write to a reader that has gone (the web view's host) no longer
        ends it; on Windows a program started from a console writes to it. */
    void prepareProcess();

    /** True when the file descriptor (0, 1 or 2) is a terminal. */
    bool isTerminal (int fd);

    /** The width of the terminal on the descriptor, or 80 when it tells none. */
    int terminalColumns (int fd);

    enum class LineRead { line, endOfInput, interrupted };

    /** Reads one line of standard input without its line end. On a terminal the
        prompt goes to standard error first and what is typed is not echoed; the
        terminal is put back as it was whatever happens, also on Ctrl-C. */
    LineRead readSecretLine (const juce::String& prompt, juce::String& line);

    //==============================================================================
    // Locks between processes (file_lock_linux.cpp)

    /** An exclusive lock on a file or folder, held until this object goes, across
        processes and users. A missing file is created when mayCreate says so; a
        link is never followed. */
    class FileLock
    {
    public:
        enum class Outcome { taken, busy, unusable };

        FileLock (const juce::File& file, bool mayCreate);
        ~FileLock();

        /** Takes the lock without waiting: busy while another process holds it,
            unusable when the file cannot be opened. */
        Outcome tryTake();

        /** True when some process holds a lock on the file now (never creates it). */
        static bool isHeldElsewhere (const juce::File& file);

        /** Takes the lock, waiting while another process holds it: false when
            the file cannot be opened. */
        bool take();

    private:
        juce::File file;
        bool mayCreate;
        std::intptr_t handle = -1;   // the descriptor, or the Windows handle

        JUCE_DECLARE_NON_COPYABLE (FileLock)
    };

    //==============================================================================
    // Files (files_linux.cpp): C runtime descriptors, so that the standard
    // streams (0, 1, 2) and opened files read and write alike.

    /** Opens a regular file for reading, never through a link, never a FIFO or a
        device (for paths in folders that another user controls); -1 otherwise. */
    int openRegularFile (const juce::File& file);

    /** Opens a file or folder for reading; a link is followed only when asked. -1 when it cannot. */
    int openForReading (const juce::File& file, bool followLinks);

    /** Creates a new file for writing, never over an existing one or through a
        link, with the permission bits given where the system has them. -1 when it cannot. */
    int createNewFile (const juce::File& file, int permissions);

    /** Reads an open file to its end in large pieces, handing each piece to the
        sink, and retries reads that a signal interrupted. False on a read error or
        as soon as the sink answers false. */
    bool readWhole (int fd, const std::function<bool (const void* data, size_t size)>& sink);

    /** Writes every byte to an open file, retrying short and interrupted writes. */
    bool writeAll (int fd, const void* data, size_t size);

    /** Empties an open file and goes back to its start. */
    bool truncateFile (int fd);

    /** The size of an open file, -1 when it tells none. */
    juce::int64 fileSize (int fd);

    /** Closes the descriptor; false when the last writes may not have reached the file. */
    bool closeFile (int fd);

    /** Writes the bytes to a new file beside the target and puts it in the
        target's place in one step, so that a reader sees the old file or the new
        one; the new file gets the permission bits given. */
    bool replaceFileContents (const juce::File& target, const void* data, size_t size, int permissions);

    /** The kind of a path, not following a link, and its permission bits. */
    enum class EntryKind { missing, file, folder, other };
    EntryKind entryKind (const juce::File& path, int& permissions);

    /** Creates one folder with the permission bits given (its parent must exist). */
    bool createFolder (const juce::File& folder, int permissions);

    /** Bytes free for an unprivileged writer on the file system of the folder
        (or of its nearest existing parent); -1 when the system tells nothing. */
    juce::int64 freeSpaceAt (const juce::File& folder);

    //==============================================================================
    // Process rights (rights_linux.cpp)

    /** True when the process runs with administrator rights (root; on Windows
        an elevated token). */
    bool isAdministrator();

    /** Files this process installs are readable by every user of the computer,
        whatever the file creation mask it inherited. */
    void letInstalledFilesBeReadByAll();

    //==============================================================================
    // Digests (digest_linux.cpp)

    /** SHA-256 over pieces of data, with the system's own fast implementation
        (OpenSSL on Linux, about 19 times faster here than JUCE's; BCrypt on Windows). */
    class Sha256
    {
    public:
        Sha256();
        ~Sha256();

        /** Adds a piece; false once anything has failed. */
        bool update (const void* data, size_t size);

        /** The digest as 64 lower-case hexadecimal digits, or empty after a failure. */
        juce::String hexDigest();

    private:
        struct Impl;
        std::unique_ptr<Impl> impl;

        JUCE_DECLARE_NON_COPYABLE (Sha256)
    };

    //==============================================================================
    // The stored session token (token_seal_linux.cpp)

    /** The token's bytes as the session file keeps them: on Linux sealed with the
        per-user session key (a random nonce, then the authenticated ciphertext);
        on Windows the data protection API's blob in the current user's scope.
        Empty when it cannot be sealed. */
    juce::MemoryBlock sealSessionToken (const juce::String& token);

    /** The token the sealed bytes hold; empty when they do not open (another
        key, a changed byte, not text). */
    juce::String openSessionToken (const juce::MemoryBlock& sealed);

    //==============================================================================
    // The web view's engine (web_view_runtime_linux.cpp)

    /** The version of the engine the window's page runs in, as this computer
        has it, or an empty string when it is missing (the window then says so
        and where to get it, rather than falling back to anything else). */
    juce::String webViewRuntimeVersion();

    /** In the window's program: when the arguments ask this process to be the
        web view's host (JUCE starts the program so for its engine), runs that
        role and answers true with its exit code. */
    bool runWebViewHostRole (int argc, const char* const* argv, int& exitCode);

    /** The program that hosts the engine beside this one, where the engine has
        such a process (Linux: beside the window's program, in the package's lib
        folder as in the build tree); an empty file where it has none. */
    juce::File webViewHostProgram();

    //==============================================================================
    // Window ground (window_ground_linux.cpp)

    /** Has the window system fill the native window with the colour wherever
        nothing has been drawn yet, from the moment it is shown. Call before the
        window is shown. */
    void setWindowGround (void* nativeWindow, juce::uint32 rgb);

    //==============================================================================
    // Requests to end (quit_signals_linux.cpp)

    /** From now on the signals by which a session that logs out, a service manager
        or kill ask the program to end (SIGTERM, SIGHUP, SIGINT) no longer end it at
        once: each calls the function on the message thread instead. Call once, on
        the message thread. */
    void onQuitSignals (std::function<void()> quit);

    //==============================================================================
    // Elevation (elevation_linux.cpp)

    /** Where the elevated helper stands. */
    enum class ElevationStage
    {
        askingPermission,   // the system asks for an administrator's permission
        helperRunning       // the helper has started on the job
    };

    /** Told each stage as it begins. */
    using ElevationListener = std::function<void (ElevationStage)>;

    /** The program's own executable running with administrator rights as the
        install helper that takes its requests one line at a time on its input
        ("--install-system -"): through pkexec, or directly when the program
        already runs as root. Started by the constructor, so the administrator
        prompt comes at once; lines sent before permission is given wait in the
        pipe. */
    class ElevatedHelper
    {
    public:
        /** Told each line the helper writes after its start line, on a thread of its own. */
        using LineListener = std::function<void (const juce::String& line)>;

        ElevatedHelper (const juce::File& executable, ElevationListener stages, LineListener lines);

        /** Ends the helper's input; a helper still at work finishes on its own. */
        ~ElevatedHelper();

        /** Hands one line to the helper. False once it has ended. */
        bool send (const juce::String& line);

        /** True once the helper process has ended (or could not be started). */
        bool hasEnded() const;

        /** While the administrator is still being asked, ends the request: the
            prompt goes, nothing reaches a helper, and finish answers "cancelled".
            Does nothing once the helper runs. */
        void withdraw();

        /** Ends the input and waits for the helper to end. Answers an error code:
            empty when the helper ran, "permission_refused" when the person
            declined or was refused, "no_agent" when no administrator prompt
            could be shown, "install_failed" when it could not be started or
            once shouldStop answers true (asked about ten times a second). */
        juce::String finish (const std::function<bool()>& shouldStop = {});

    private:
        struct Impl;
        std::shared_ptr<Impl> impl;
    };

    /** The helper's side of the channel the requesting job opened for it, named
        by its "--install-system" argument: the descriptors it reads requests from
        and writes answers to. False when the argument names no such channel (on
        Linux the channel is always the standard input and output, "-"). */
    bool openHelperChannel (const juce::String& argument, int& input, int& output);

    /** The line the helper writes first, once it runs with the rights it needs. */
    inline constexpr const char* helperStartedLine = "started";

    //==============================================================================
    // In use (in_use_linux.cpp)

    /** True when some process maps or holds open a file inside the folder. */
    bool isFolderInUse (const juce::File& folder);

    /** While one lives, isFolderInUse answers from one pass over /proc, made at
        its first question, instead of a pass per folder: one pass for all the
        bundles of a job. A process that loads a plugin after that pass is not
        seen; on Linux such a process keeps the files it mapped, whatever
        replaces them. */
    class ProcessScanOnce
    {
    public:
        ProcessScanOnce();
        ~ProcessScanOnce();

        ProcessScanOnce (const ProcessScanOnce&) = delete;
        ProcessScanOnce& operator= (const ProcessScanOnce&) = delete;
    };

    //==============================================================================
    // Moves inside one file system (moves_linux.cpp)

    enum class MoveOutcome { done, crossesFileSystems, failed };

    /** Renames a file or folder in one step; an existing destination is never
        replaced or deleted. */
    MoveOutcome renameWithoutReplacing (const juce::File& from, const juce::File& to);

    /** Swaps two existing paths in one step, so that neither is ever missing. */
    MoveOutcome exchangePaths (const juce::File& first, const juce::File& second);

    //==============================================================================
    // Who a job runs for (requester_linux.cpp, requester_windows.cpp)

    /** The user name of the person the job is for: in the elevated helper the
        one who asked for it, else the one running this process. */
    juce::String requesterName();

    /** A folder opened once, by which a file is then written into it whatever
        its path comes to name later: the elevated helper writes its result so. */
    class OpenedFolder
    {
    public:
        explicit OpenedFolder (const juce::File& folder);
        ~OpenedFolder();

        /** True when it was opened and belongs to the person the job is for. */
        bool belongsToRequester() const;

        /** Writes the text to a fresh file in the folder, which then takes the
            name in one rename; false when it could not. */
        bool replaceFile (const juce::String& name, const juce::String& text) const;

    private:
        std::intptr_t handle = -1;   // the descriptor, or the Windows handle

        JUCE_DECLARE_NON_COPYABLE (OpenedFolder)
    };

    //==============================================================================
    // Durable writes (sync_linux.cpp, sync_windows.cpp)

    /** Writes every file and folder of the tree through to the disk, files
        before the folders that name them; false when any of them could not be.
        Done to a new bundle before it takes an installed one's place, so that a
        power cut soon after never leaves an installed file empty. */
    bool syncTree (const juce::File& root);

    //==============================================================================
    // Accessibility (accessibility_linux.cpp)

    /** The main window on the desktop's accessibility bus: an application with one
        frame, into which the web view's own accessible tree is embedded. Does
        nothing when no accessibility bus answers. One per process. */
    class AccessibleWindow
    {
    public:
        AccessibleWindow (const juce::String& applicationName, const juce::String& windowTitle);
        ~AccessibleWindow();

        /** Embeds the accessible of another process ("bus-name:object-path"). */
        void embed (const juce::String& plugId);

        /** The window became the active one, or stopped being it. */
        void setActive (bool active);

        /** The window's place on the screen. */
        void setBounds (juce::Rectangle<int> screenBounds);

        /** Tells the screen reader a line at once, wherever its focus is: the
            frame's status bar shows a notification with the text. */
        void announce (const juce::String& text);

    private:
        struct Impl;
        std::unique_ptr<Impl> impl;
    };

    /** The accessible that an embedded window (or one inside it) offers its
        embedder, as "bus-name:object-path"; empty when it offers none. */
    juce::String embeddedAccessibleId (unsigned long window);

    /** True when the window manager reports no active window at all (the
        focus went to nobody). */
    bool isNoWindowActive();

    /** True when the X input focus is on the window or inside it. */
    bool hasFocusWithin (unsigned long window);

    /** The scale the person set for the desktop's toolkit (GDK_SCALE), which
        the web view's engine draws at; 0 when none is set. */
    int toolkitScale();

    //==============================================================================
    // Text size (text_scale_linux.cpp, text_scale_windows.cpp)

    struct DesktopLook
    {
        /** How much larger than normal the person wants text: the desktop's
            font resolution over 96 dpi (GNOME's text scaling sets it), 1 when
            nothing tells. */
        double textScale = 1.0;

        /** The desktop's high-contrast theme is on. */
        bool highContrast = false;
    };

    /** The desktop's text size and contrast. Opens and closes one display
        connection to find out. */
    DesktopLook desktopLook();

    /** Watches the desktop's text size and contrast while it lives
        (text_scale_watch_linux.cpp, text_scale_watch_windows.cpp). */
    class DesktopLookWatch
    {
    public:
        virtual ~DesktopLookWatch() = default;
    };

    /** Calls changed, on a thread of the watch's own, with the new look each
        time the desktop's text size or contrast changes; never after the watch
        is gone. Null where nothing can be watched. */
    std::unique_ptr<DesktopLookWatch> watchDesktopLook (std::function<void (DesktopLook)> changed);

    /** Gives the window its icon in every size, before it is first shown. */
    void setWindowIcons (void* nativeWindow, const juce::Array<juce::Image>& icons);
}
