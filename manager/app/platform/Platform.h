#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** Everything the program asks of the operating system, behind one neutral
    interface. Each group is implemented in its own thing_<os>.cpp file; the
    build picks the files of the target system. */
namespace platform
{
    //==============================================================================
    // Folders (folders_linux.cpp)

    /** The per-user data folder of the maker (the folder itself, not its parent). */
    juce::File userDataFolder();

    /** The machine-wide folder that receives VST3 bundles. */
    juce::File commonVst3Folder();

    /** The machine-wide, administrator-only folder for run folders and the trash. */
    juce::File machineStagingFolder();

    /** The platform name used in download addresses. */
    juce::String downloadPlatformName();

    /** The helper roles' test of an absolute path argument. */
    bool isAbsolutePathArgument (const juce::String& path);

    //==============================================================================
    // Language (language_linux.cpp)

    /** The person's preferred interface language as a tag such as "pt-BR", or
        "en" when the system tells nothing. */
    juce::String displayLanguage();

    //==============================================================================
    // Opening things (opener_linux.cpp)

    /** Hands an address or a document path to the desktop's default handler.
        The text is passed as one argument, never through a shell; returns at once
        without waiting for the handler. False when it could not be started. */
    bool openWithDefaultHandler (const juce::String& addressOrPath);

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

    /** Runs the program's own executable with administrator rights as the
        install helper for a job file, and waits for it to end. Answers an error
        code: empty when the helper ran, "permission_refused" when the person
        declined, "install_failed" when it could not be started. Once shouldStop
        answers true (asked about ten times a second) it stops waiting and
        answers "install_failed", leaving the helper to finish on its own. */
    juce::String runElevated (const juce::File& executable, const juce::File& jobFile,
                              const std::function<bool()>& shouldStop = {});

    //==============================================================================
    // In use (in_use_linux.cpp)

    /** True when some process maps or holds open a file inside the folder. */
    bool isFolderInUse (const juce::File& folder);

    //==============================================================================
    // Moves inside one file system (moves_linux.cpp)

    enum class MoveOutcome { done, crossesFileSystems, failed };

    /** Renames a file or folder in one step; an existing destination is never
        replaced or deleted. */
    MoveOutcome renameWithoutReplacing (const juce::File& from, const juce::File& to);

    /** Swaps two existing paths in one step, so that neither is ever missing. */
    MoveOutcome exchangePaths (const juce::File& first, const juce::File& second);
}
