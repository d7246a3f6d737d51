/*
 * Drives the account server, its admin commands, the elevated helper and the job runner as child
 * processes, so that tests can seed, publish and install plugins for real. Short commands go
 * through one blocking runner, while the long-lived server has a struct that starts it, reads its
 * address and stops it again. Failures come back as text, and an empty string means success,
 * except in the two install functions, which answer the output of what they ran. The mount
 * functions share one flag: take the private namespace first, then mount, then unmount.
 */
#include "Install.h"

#include <sodium.h>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <utility>

extern char** environ;

namespace
{
    bool privateMounts = false;
    const juce::File machineLib ("/usr/local/lib");

    // Answers the exit code, or -1 when the program cannot start or does not end in time. When it
    // cannot start, output keeps whatever the caller had in it.
    int run (const juce::StringArray& arguments, juce::String& output)
    {
        juce::ChildProcess child;

        if (! child.start (arguments, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
            return -1;

        // Reading comes before waiting: a child that fills the pipe would block until somebody
        // reads it, and waiting first would then run into the time limit.
        output = child.readAllProcessOutput();

        if (! child.waitForProcessToFinish (120000))
        {
            child.kill();
            return -1;
        }

        return (int) child.getExitCode();
    }
}

bool hasPrivateMounts() { return privateMounts; }

bool takePrivateMounts()
{
    // The order matters: only after unshare succeeds is the mount tree made private, recursively,
    // so that later mounts do not spread to the rest of the system. If a step fails the flag stays
    // false and the mount functions do nothing. Threads that already exist keep the old namespace,
    // so call this before starting any; child processes inherit the new one.
    privateMounts = ::geteuid() == 0 && ::unshare (CLONE_NEWNS) == 0
                 && ::mount (nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    return privateMounts;
}

bool mountFreshMachineFolders()
{
    // The folders are made after the mount and so land in the empty tmpfs, not in the machine's
    // real /usr/local/lib. Without a private namespace nothing is mounted or created.
    return privateMounts
        && ::mount ("tmpfs", machineLib.getFullPathName().toRawUTF8(), "tmpfs", 0, "mode=0755") == 0
        && machineLib.getChildFile ("vst3").createDirectory()
        && machineLib.getChildFile ("kestrune-audio/staging").createDirectory();
}

void unmountMachineFolders()
{
    // MNT_DETACH takes the mount out of the tree at once, even if a file in it is still open. The
    // flag check keeps it from touching a mount of the real system.
    if (privateMounts)
        ::umount2 (machineLib.getFullPathName().toRawUTF8(), MNT_DETACH);
}

namespace
{
    // The account server on a data folder, from its first line ("listening on
    // ADDRESS", which comes after seeding) until it is stopped.
    struct Server
    {
        // -1 means there is no child to stop; start() and finish() both keep to this.
        pid_t pid = -1;
        juce::String address;

        juce::String start (const juce::File& dataFolder)
        {
            int out[2];

            // Close-on-exec keeps the pipe's own descriptors out of the server; the copy made onto
            // descriptor 1 below does survive the exec.
            if (::pipe2 (out, O_CLOEXEC) != 0)
                return "no pipe";

            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init (&actions);
            posix_spawn_file_actions_adddup2 (&actions, out[1], 1);

            auto data = dataFolder.getFullPathName().toStdString();
            std::vector<std::string> args { KESTRUNE_SERVER, "--data", data, "--port", "0", "--listen", "127.0.0.1" };
            std::vector<char*> argv;

            // argv points into the strings of args, so args must be complete before this loop and
            // must outlive the spawn.
            for (auto& a : args)
                argv.push_back (a.data());

            argv.push_back (nullptr);
            // Answers an error number rather than setting errno, so anything but 0 is a failure.
            auto spawned = ::posix_spawn (&pid, KESTRUNE_SERVER, &actions, nullptr, argv.data(), environ);
            posix_spawn_file_actions_destroy (&actions);
            ::close (out[1]);

            if (spawned != 0)
            {
                // The value of pid is unspecified after a failed spawn, and finish() must not
                // signal some other process.
                pid = -1;
                ::close (out[0]);
                return "the server did not start";
            }

            std::string line;
            char c = 0;
            pollfd readable { out[0], POLLIN, 0 };

            // Reads byte by byte to stop right at the line's end. The 60 s limit applies to each
            // wait for a byte, not to the whole line. A server that dies early closes the pipe,
            // read answers 0 and the loop ends; this works because the parent closed its own write
            // end above.
            while (line.find ('\n') == std::string::npos && ::poll (&readable, 1, 60000) == 1 && ::read (out[0], &c, 1) == 1)
                line += c;

            ::close (out[0]);

            // rfind from position 0 matches only at the start of the line. On this error pid stays
            // set, so the destructor still stops the child.
            if (line.rfind ("listening on ", 0) != 0)
                return "the server did not come up: " + juce::String (line);

            // Port 0 lets the system pick a free port, so the address is known only from this
            // line: "listening on ADDRESS" and its line break become "ADDRESS".
            address = juce::String (line).fromFirstOccurrenceOf ("listening on ", false, false).trim();
            return {};
        }

        ~Server()
        {
            // Covers the early returns of callers; the error text is dropped here, so a caller who
            // wants it calls finish() first.
            finish();
        }

        // SIGTERM, then at most 20 s for a clean exit.
        juce::String finish()
        {
            if (pid <= 0)
                return {};

            // Clearing pid first makes a second call, such as the destructor's, do nothing.
            auto child = std::exchange (pid, -1);
            ::kill (child, SIGTERM);
            int status = 0;

            // 2000 rounds of 10 ms make the 20 s.
            for (int i = 0; i < 2000; ++i)
            {
                // Death by a signal counts as unclean too, since WIFEXITED is then false.
                if (::waitpid (child, &status, WNOHANG) == child)
                    return WIFEXITED (status) && WEXITSTATUS (status) == 0 ? juce::String() : juce::String ("the server did not stop cleanly");

                ::usleep (10000);
            }

            ::kill (child, SIGKILL);
            ::waitpid (child, &status, 0);
            return "the server did not stop within 20 s of SIGTERM";
        }
    };
}

juce::String seedDemo (const juce::File& dataFolder)
{
    Server server;

    if (auto error = server.start (dataFolder); error.isNotEmpty())
        return error;

    // Called by hand so that an unclean stop reaches the caller.
    return server.finish();
}

juce::String publishLinux (const juce::File& dataFolder, const juce::String& pluginId, const juce::String& version)
{
    juce::String output;
    auto code = run ({ KESTRUNE_SERVER, "admin", "--data", dataFolder.getFullPathName(), "publish", pluginId, "linux", version,
                      "--signing-key", KESTRUNE_TEST_PUBLISHER_KEY }, output);
    return code == 0 ? juce::String() : "admin publish failed (" + juce::String (code) + "): " + output;
}

juce::File currentArchive (const juce::File& dataFolder, const juce::String& pluginId, const juce::String& version)
{
    auto found = dataFolder.getChildFile ("builds").findChildFiles (juce::File::findFiles, false, pluginId + "-linux-" + version + "-*.zip");
    // None or several matches both give an empty File, rather than a guess at which archive is
    // meant.
    return found.size() == 1 ? found.getFirst() : juce::File();
}

namespace
{
    juce::String versionOf (const juce::String& id, const juce::File& zip)
    {
        // "ID-linux-1.2.0-abc.zip" first becomes "1.2.0-abc.zip", then "1.2.0". Cutting at the
        // last hyphen keeps a version such as "1.2.0-beta" whole.
        return zip.getFileName().fromFirstOccurrenceOf (id + "-linux-", false, false).upToLastOccurrenceOf ("-", false, false);
    }

    // The publisher's signature of a seeded archive, made with the tests' key as
    // the demo server made it (the statement written out here once more, so that
    // its form is checked by a third hand).
    juce::String signatureOf (const juce::String& id, const juce::File& zip, const juce::String& digest)
    {
        auto statement = "Kestrune Access publisher signature 1\nplugin archive\n" + id + "\n" + versionOf (id, zip) + "\nlinux\n" + digest + "\n";
        auto seedHex = juce::File (KESTRUNE_TEST_PUBLISHER_KEY).loadFileAsString().trim();
        unsigned char seed[crypto_sign_SEEDBYTES], pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES], signature[crypto_sign_BYTES];

        // sodium_init answers 1 when it has already run, so only a negative value is an error.
        if (sodium_init() < 0 || sodium_hex2bin (seed, sizeof seed, seedHex.toRawUTF8(), (size_t) seedHex.length(), nullptr, nullptr, nullptr) != 0)
            return {};

        crypto_sign_seed_keypair (pk, sk, seed);
        crypto_sign_detached (signature, nullptr, (const unsigned char*) statement.toRawUTF8(), statement.getNumBytesAsUTF8(), sk);
        // Two hex digits for each of the 64 signature bytes and the closing zero: 129 characters.
        char hex[sizeof signature * 2 + 1];
        return sodium_bin2hex (hex, sizeof hex, signature, sizeof signature);
    }
}

juce::String installWithHelper (const std::vector<std::pair<juce::String, juce::File>>& archives, const juce::File& folder)
{
    auto items = juce::Array<juce::var>();

    for (auto& [id, zip] : archives)
    {
        juce::String digest;
        run ({ "sha256sum", zip.getFullPathName() }, digest);

        auto item = new juce::DynamicObject();
        item->setProperty ("id", id);
        item->setProperty ("zip", zip.getFullPathName());
        // sha256sum prints the digest, spaces and the path; only the part before the first space
        // is wanted, here and in the signed statement.
        item->setProperty ("sha256", digest.upToFirstOccurrenceOf (" ", false, false));
        item->setProperty ("version", versionOf (id, zip));
        item->setProperty ("signature", signatureOf (id, zip, digest.upToFirstOccurrenceOf (" ", false, false)));
        // The var takes over the reference-counted object, so nothing is deleted by hand.
        items.add (juce::var (item));
    }

    auto job = new juce::DynamicObject();
    job->setProperty ("items", items);

    // The random name keeps jobs in the same folder apart. The result is looked for beside the
    // job, as "job-X.json.result".
    auto jobFile = folder.getChildFile ("staging/job-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()) + ".json");
    auto resultFile = jobFile.getSiblingFile (jobFile.getFileName() + ".result");
    jobFile.getParentDirectory().createDirectory();
    jobFile.replaceWithText (juce::JSON::toString (juce::var (job)));

    juce::String output;
    auto code = run ({ KESTRUNE_PROGRAM, "--install-system", jobFile.getFullPathName() }, output);
    // A result file counts whatever the exit code was; the code shows up only when there is no
    // file.
    auto result = resultFile.existsAsFile() ? resultFile.loadFileAsString() : juce::String ("<no result, exit " + juce::String (code) + ">");
    jobFile.deleteFile();
    resultFile.deleteFile();
    return result;
}

juce::String installForUser (const juce::File& dataFolder, const juce::String& pluginId, const juce::File& home)
{
    const juce::String email ("only-me@example.com"), password ("a long password for the host test");
    juce::String output;

    // The password on standard input, never in the server's argv.
    if (run ({ "sh", "-c", "printf '%s' \"$1\" | \"$2\" admin --data \"$3\" create-account \"$4\" --password-stdin",
               "sh", password, KESTRUNE_SERVER, dataFolder.getFullPathName(), email }, output) != 0
        || run ({ KESTRUNE_SERVER, "admin", "--data", dataFolder.getFullPathName(), "purchase", email, pluginId }, output) != 0)
        return "admin failed: " + output;

    Server server;

    if (auto error = server.start (dataFolder); error.isNotEmpty())
        return error;

    // JSON::toString adds the quotes and escapes to each string.
    auto login = juce::String ("{\"email\": ") + juce::JSON::toString (email) + ", \"password\": " + juce::JSON::toString (password) + "}";

    if (run ({ "curl", "-sS", "-H", "content-type: application/json", "--data", login, server.address + "/v1/auth/login" }, output) != 0)
        return "no sign-in: " + output;

    auto token = juce::JSON::parse (output)["token"].toString();

    // The person, with no rights of any kind, installs "only for me".
    ::chown (home.getFullPathName().toRawUTF8(), 65534, 65534);
    ::chown (home.getParentDirectory().getFullPathName().toRawUTF8(), 65534, 65534);

    // setpriv gives up root's user, group and extra groups before the runner starts, and env
    // points the home and XDG folders at the given home instead of root's. The server keeps
    // running until this function returns.
    run ({ "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
           "env", "HOME=" + home.getFullPathName(), "XDG_CONFIG_HOME=" + home.getFullPathName() + "/.config",
           "XDG_DATA_HOME=" + home.getFullPathName() + "/.local/share",
           KESTRUNE_JOB_RUNNER, "--place", "user", home.getFullPathName() + "/.config/kestrune-access",
           server.address, token, KESTRUNE_PROGRAM, pluginId + "=1" }, output);
    return output.trim();
}
