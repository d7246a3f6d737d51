#include "Platform.h"

#include <libsecret/secret.h>
#include <sodium.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>

namespace platform
{
namespace
{
    constexpr size_t keySize = crypto_secretbox_KEYBYTES;

    // Asking the bus whether a Secret Service runs must never hold the program
    // up. A service that runs may ask the person to unlock the keyring first,
    // so its own calls get longer.
    constexpr int busWaitMs = 2000;
    constexpr int secretServiceWaitMs = 120000;

    const char* const keyAttribute = "purpose";
    const char* const keyAttributeValue = "session-token";
    const char* const keyFileName = "session-key";

    //==============================================================================
    /** libsecret, with the GLib calls made here through it, loaded the first
        time a Secret Service may answer (never linked): a command that needs no
        session key, or a person without a session bus, loads no GLib at all.
        Stays loaded for the rest of the process. */
    struct SecretLibrary
    {
        decltype (&::g_cancellable_new) cancellableNew = nullptr;
        decltype (&::g_cancellable_cancel) cancellableCancel = nullptr;
        decltype (&::g_object_unref) objectUnref = nullptr;
        decltype (&::g_clear_error) clearError = nullptr;
        decltype (&::g_error_free) errorFree = nullptr;
        decltype (&::g_bus_get_sync) busGetSync = nullptr;
        decltype (&::g_dbus_connection_set_exit_on_close) setExitOnClose = nullptr;
        decltype (&::g_dbus_connection_call_sync) connectionCallSync = nullptr;
        decltype (&::g_variant_new) variantNew = nullptr;
        decltype (&::g_variant_get) variantGet = nullptr;
        decltype (&::g_variant_unref) variantUnref = nullptr;
        decltype (&::secret_password_lookup_sync) passwordLookupSync = nullptr;
        decltype (&::secret_password_store_sync) passwordStoreSync = nullptr;
        decltype (&::secret_password_free) passwordFree = nullptr;

        bool load()
        {
            auto* handle = ::dlopen ("libsecret-1.so.0", RTLD_NOW | RTLD_LOCAL);

            if (handle == nullptr)
                return false;

            // GLib's and GIO's symbols are found among libsecret's own dependencies.
            auto ok = true;
            auto find = [&] (auto& function, const char* name)
            {
                function = reinterpret_cast<std::remove_reference_t<decltype (function)>> (::dlsym (handle, name));
                ok = ok && function != nullptr;
            };

            find (cancellableNew, "g_cancellable_new");
            find (cancellableCancel, "g_cancellable_cancel");
            find (objectUnref, "g_object_unref");
            find (clearError, "g_clear_error");
            find (errorFree, "g_error_free");
            find (busGetSync, "g_bus_get_sync");
            find (setExitOnClose, "g_dbus_connection_set_exit_on_close");
            find (connectionCallSync, "g_dbus_connection_call_sync");
            find (variantNew, "g_variant_new");
            find (variantGet, "g_variant_get");
            find (variantUnref, "g_variant_unref");
            find (passwordLookupSync, "secret_password_lookup_sync");
            find (passwordStoreSync, "secret_password_store_sync");
            find (passwordFree, "secret_password_free");
            return ok;
        }
    };

    /** The library once loaded, or nullptr when it cannot be. */
    const SecretLibrary* loadedSecretLibrary()
    {
        static const SecretLibrary* const library = []() -> const SecretLibrary*
        {
            static SecretLibrary loaded;
            return loaded.load() ? &loaded : nullptr;
        }();

        return library;
    }

    /** The library; only once loadedSecretLibrary answered it. */
    const SecretLibrary& secret()
    {
        return *loadedSecretLibrary();
    }

    //==============================================================================
    /** A GCancellable that cancels itself when the time is up. */
    class Deadline
    {
    public:
        explicit Deadline (int milliseconds)
            : watcher ([this, milliseconds]
                       {
                           std::unique_lock lock (mutex);

                           if (! finished.wait_for (lock, std::chrono::milliseconds (milliseconds), [this] { return done; }))
                               secret().cancellableCancel (cancellable);
                       })
        {
        }

        ~Deadline()
        {
            {
                std::lock_guard lock (mutex);
                done = true;
            }

            finished.notify_one();
            watcher.join();
            secret().objectUnref (cancellable);
        }

        GCancellable* get() const { return cancellable; }

    private:
        GCancellable* cancellable = secret().cancellableNew();
        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;
        std::thread watcher;
    };

    //==============================================================================
    // The key in the desktop's Secret Service, as base64 text.

    const SecretSchema* keySchema()
    {
        static const SecretSchema schema = []
        {
            SecretSchema s {};
            s.name = "com.kestrune.Access.SessionKey";
            s.flags = SECRET_SCHEMA_NONE;
            s.attributes[0] = { keyAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING };
            return s;
        }();

        return &schema;
    }

    /** True when some process owns the Secret Service name on the session bus
        right now. The service is not started on demand: a bus that merely could
        start one (but has no keyring set up) would leave us waiting on a prompt. */
    bool secretServiceIsRunning()
    {
        // Without an address GLib would try to launch a bus of its own.
        auto runtimeFolder = juce::SystemStats::getEnvironmentVariable ("XDG_RUNTIME_DIR", {});

        if (juce::SystemStats::getEnvironmentVariable ("DBUS_SESSION_BUS_ADDRESS", {}).isEmpty()
             && (! runtimeFolder.startsWithChar ('/') || ! juce::File (runtimeFolder).getChildFile ("bus").exists()))
            return false;

        // The bus may answer: now libsecret and GLib are needed.
        if (loadedSecretLibrary() == nullptr)
            return false;

        Deadline deadline (busWaitMs);
        GError* error = nullptr;
        auto* bus = secret().busGetSync (G_BUS_TYPE_SESSION, deadline.get(), &error);

        if (bus == nullptr)
        {
            secret().clearError (&error);
            return false;
        }

        // The shared connection would otherwise end the program when the bus goes away.
        secret().setExitOnClose (bus, FALSE);

        auto* reply = secret().connectionCallSync (bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                   "org.freedesktop.DBus", "NameHasOwner",
                                                   secret().variantNew ("(s)", "org.freedesktop.secrets"),
                                                   reinterpret_cast<const GVariantType*> ("(b)"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                                   busWaitMs, deadline.get(), &error);
        secret().objectUnref (bus);

        if (reply == nullptr)
        {
            secret().clearError (&error);
            return false;
        }

        gboolean hasOwner = FALSE;
        secret().variantGet (reply, "(b)", &hasOwner);
        secret().variantUnref (reply);
        return hasOwner != FALSE;
    }

    //==============================================================================
    /** One Secret Service call on a thread of its own. The caller waits for it
        until the deadline, or until the job it runs in is asked to stop (the
        window closing). A call cancelled while the keyring's unlock prompt
        stands never returns (libsecret 0.20), so a call that is given up on is
        left behind on its thread instead of being waited for; it keeps its own
        state alive and wipes it when it ends. */
    struct SecretCall
    {
        virtual ~SecretCall() { secret().objectUnref (cancellable); }

        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;
        GCancellable* cancellable = secret().cancellableNew();
    };

    enum class Wait { answered, timedOut, abandoned };

    bool callerShouldStop()
    {
        auto* job = juce::ThreadPoolJob::getCurrentThreadPoolJob();
        return job != nullptr && job->shouldExit();
    }

    Wait runSecretCall (std::shared_ptr<SecretCall> call, std::function<void()> body, int milliseconds)
    {
        std::thread ([call, body = std::move (body)]
        {
            body();
            const std::lock_guard lock (call->mutex);
            call->done = true;
            call->finished.notify_all();
        }).detach();

        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (milliseconds);
        std::unique_lock lock (call->mutex);

        while (! call->done)
        {
            const auto stop = callerShouldStop();

            if (stop || std::chrono::steady_clock::now() >= deadline)
            {
                secret().cancellableCancel (call->cancellable);
                return stop ? Wait::abandoned : Wait::timedOut;
            }

            call->finished.wait_for (lock, std::chrono::milliseconds (50));
        }

        return Wait::answered;
    }

    enum class Lookup { found, absent, failed, abandoned };

    struct LookupCall final : SecretCall
    {
        ~LookupCall() override { sodium_memzero (key, sizeof (key)); }

        Lookup outcome = Lookup::failed;
        unsigned char key[keySize] {};
    };

    Lookup lookUpSecretServiceKey (juce::MemoryBlock& key)
    {
        auto call = std::make_shared<LookupCall>();

        auto wait = runSecretCall (call, [call]
        {
            GError* error = nullptr;
            auto* text = secret().passwordLookupSync (keySchema(), call->cancellable, &error,
                                                      keyAttribute, keyAttributeValue, nullptr);

            if (error != nullptr)
            {
                secret().errorFree (error);
                return;
            }

            if (text == nullptr)
            {
                call->outcome = Lookup::absent;
                return;
            }

            size_t decodedSize = 0;
            const auto valid = sodium_base642bin (call->key, sizeof (call->key), text, strlen (text), nullptr,
                                                  &decodedSize, nullptr, sodium_base64_VARIANT_ORIGINAL) == 0
                                && decodedSize == keySize;
            secret().passwordFree (text);

            // A damaged entry is as good as none: a new key replaces it.
            call->outcome = valid ? Lookup::found : Lookup::absent;
        }, secretServiceWaitMs);

        if (wait != Wait::answered)
            return wait == Wait::abandoned ? Lookup::abandoned : Lookup::failed;

        if (call->outcome == Lookup::found)
            key.replaceAll (call->key, keySize);

        return call->outcome;
    }

    struct StoreCall final : SecretCall
    {
        ~StoreCall() override { sodium_memzero (text, sizeof (text)); }

        char text[sodium_base64_ENCODED_LEN (keySize, sodium_base64_VARIANT_ORIGINAL)] {};
        bool stored = false;
    };

    Wait storeSecretServiceKey (const juce::MemoryBlock& key, bool& stored)
    {
        auto call = std::make_shared<StoreCall>();
        sodium_bin2base64 (call->text, sizeof (call->text), static_cast<const unsigned char*> (key.getData()), key.getSize(),
                           sodium_base64_VARIANT_ORIGINAL);

        auto wait = runSecretCall (call, [call]
        {
            GError* error = nullptr;
            call->stored = secret().passwordStoreSync (keySchema(), SECRET_COLLECTION_DEFAULT,
                                                       "Kestrune Access session key", call->text,
                                                       call->cancellable, &error,
                                                       keyAttribute, keyAttributeValue, nullptr) != FALSE;
            secret().clearError (&error);
        }, secretServiceWaitMs);

        stored = wait == Wait::answered && call->stored;
        return wait;
    }

    //==============================================================================
    // The key file: $XDG_DATA_HOME/kestrune-access/session-key, raw key bytes.

    juce::File keyFolder()
    {
        return userWorkFolder();
    }

    /** The key folder, opened without following a link, when it belongs to the
        user; -1 otherwise. */
    int openKeyFolder (bool create)
    {
        const auto folder = keyFolder();

        if (create)
            createPrivateFolder (folder);

        const int fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);

        if (fd < 0)
            return -1;

        struct stat info {};

        if (::fstat (fd, &info) != 0 || info.st_uid != ::geteuid())
        {
            ::close (fd);
            return -1;
        }

        if ((info.st_mode & 077) != 0)
            ::fchmod (fd, 0700);

        return fd;
    }

    bool readAll (int fd, unsigned char* data, size_t size)
    {
        while (size > 0)
        {
            const auto n = ::read (fd, data, size);

            if (n < 0 && errno == EINTR)
                continue;

            if (n <= 0)
                return false;

            data += n;
            size -= (size_t) n;
        }

        return true;
    }

    /** The key from the key file. Only a regular file of the user that nobody
        else can read, holding exactly one key, counts; a link is not followed. */
    juce::MemoryBlock readKeyFile (int folderFd)
    {
        const int fd = ::openat (folderFd, keyFileName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);

        if (fd < 0)
            return {};

        juce::MemoryBlock key;
        struct stat info {};
        unsigned char bytes[keySize];

        if (::fstat (fd, &info) == 0 && S_ISREG (info.st_mode) && info.st_uid == ::geteuid()
             && (info.st_mode & 077) == 0 && info.st_size == (off_t) keySize
             && readAll (fd, bytes, keySize))
            key.replaceAll (bytes, keySize);

        sodium_memzero (bytes, sizeof (bytes));
        ::close (fd);
        return key;
    }

    /** Creates the key file with the key. Never replaces or follows anything
        already at that path. */
    bool writeKeyFile (int folderFd, const juce::MemoryBlock& key)
    {
        const int fd = ::openat (folderFd, keyFileName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);

        if (fd < 0)
            return false;

        const auto written = writeAll (fd, static_cast<const unsigned char*> (key.getData()), key.getSize())
                              && ::fsync (fd) == 0;
        ::close (fd);

        if (! written)
            ::unlinkat (folderFd, keyFileName, 0);

        return written;
    }

    juce::MemoryBlock keyFromFile (bool create, const juce::MemoryBlock& newKey)
    {
        const int folderFd = openKeyFolder (create);

        if (folderFd < 0)
            return {};

        auto key = readKeyFile (folderFd);

        if (key.isEmpty() && create)
        {
            if (writeKeyFile (folderFd, newKey))
                key = newKey;
            else
                key = readKeyFile (folderFd);   // another process may just have made it
        }

        ::close (folderFd);
        return key;
    }

    //==============================================================================
    void wipe (juce::MemoryBlock& block)
    {
        if (! block.isEmpty())
            sodium_memzero (block.getData(), block.getSize());
    }

    /** The key as stored: the Secret Service first, then the key file. A new key
        goes to the Secret Service when it answered, else to the key file. */
    juce::MemoryBlock findKey (bool create)
    {
        juce::MemoryBlock key;
        const auto lookup = secretServiceIsRunning() ? lookUpSecretServiceKey (key) : Lookup::failed;

        // The window is closing: no key now, and none made that the keyring's would contradict.
        if (lookup == Lookup::found || lookup == Lookup::abandoned)
            return key;

        juce::MemoryBlock newKey;

        if (create)
        {
            newKey.setSize (keySize);
            randombytes_buf (newKey.getData(), keySize);
        }

        key = keyFromFile (false, newKey);

        if (key.isEmpty() && create)
        {
            auto stored = false;
            auto wait = lookup == Lookup::absent ? storeSecretServiceKey (newKey, stored) : Wait::answered;

            if (stored)
                key = newKey;
            else if (wait != Wait::abandoned)
                key = keyFromFile (true, newKey);
        }

        wipe (newKey);
        return key;
    }

    /** The key once found, for the rest of the process; wiped at exit. */
    struct CachedKey
    {
        ~CachedKey() { wipe (key); }

        std::mutex mutex;
        juce::MemoryBlock key;
    };
}

juce::MemoryBlock sessionKey (bool create)
{
    static CachedKey cache;
    std::lock_guard lock (cache.mutex);

    if (cache.key.isEmpty() && sodium_init() >= 0)
        cache.key = findKey (create);

    return cache.key;
}
}
