/*
 * Publishes plugin builds to a test server, downloads them as a signed-in account and compares the
 * bytes, headers and refusals with what was published. Most server tests start from a fixture that
 * holds a server and a token, then grant a licence and publish before they ask. Archives are
 * written to a temporary folder and examined there with libzip, the dynamic loader or shell tools.
 * Two tests call the archive builder and the version stamper directly, without a server. In the
 * store and archive calls an empty string means success and other text means refusal.
 */
#include "TestServer.h"
#include "Archives.h"
#include "Catalog.h"
#include "Crypto.h"

#include <pluginterfaces/base/ipluginbase.h>

#include <dlfcn.h>
#include <zip.h>

#include <cstdio>
#include <fstream>

using namespace kestrune;
using namespace kestrune::test;

namespace
{
    const std::string password = "a long enough passphrase";

    // Gives back standard output alone and drops the exit status. A command that fails or is not
    // installed therefore shows up as empty or missing output, which the caller's own checks have
    // to notice.
    std::string run (const std::string& command)
    {
        std::string out;
        auto* pipe = ::popen (command.c_str(), "r");

        if (pipe == nullptr)
            return out;

        char buffer[4096];

        // fread returns 0 at the end of the output, which ends the loop; a shorter last block is
        // appended by its real length n.
        while (auto n = std::fread (buffer, 1, sizeof (buffer), pipe))
            out.append (buffer, n);

        ::pclose (pipe);
        return out;
    }

    // Single quotes keep the spaces in names like 'Kestrune Summit.so' from splitting the shell
    // argument. The path itself must contain no single quote.
    std::string quoted (const std::filesystem::path& p)
    {
        return "'" + p.string() + "'";
    }

    // The stream closes on return, so the data is on file before the caller hands the path to a
    // shell command, libzip or dlopen.
    void writeFile (const std::filesystem::path& path, const std::string& data)
    {
        std::ofstream out (path, std::ios::binary);
        out << data;
    }

    // Maps each entry's name to its unpacked data. Folder entries are kept too, with a trailing
    // slash and no data. An archive that does not open gives an empty map, so callers fail on what
    // they expect to find.
    std::map<std::string, std::string> zipEntries (const std::filesystem::path& path)
    {
        std::map<std::string, std::string> entries;
        int error = 0;
        // ZIP_CHECKCONS adds stricter consistency checks on opening, so a damaged directory gives
        // a null archive here.
        auto* archive = zip_open (path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);

        if (archive == nullptr)
            return entries;

        for (zip_int64_t i = 0; i < zip_get_num_entries (archive, 0); ++i)
        {
            zip_stat_t st;
            zip_stat_index (archive, (zip_uint64_t) i, 0, &st);
            std::string data (st.size, '\0');
            auto* file = zip_fopen_index (archive, (zip_uint64_t) i, 0);

            if (file != nullptr)
            {
                zip_fread (file, data.data(), st.size);
                zip_fclose (file);
            }

            entries[st.name] = data;
        }

        // Discarding closes the archive without writing anything back to it.
        zip_discard (archive);
        return entries;
    }

    // The account must exist before it can sign in, so the constructor does both in that order. It
    // holds no licence yet; each test adds the ones it needs.
    struct Signed
    {
        TestServer server;
        std::string token;

        Signed()
        {
            server.addAccount ("ana@example.com", password);
            token = server.signIn ("ana@example.com", password);
        }
    };
}

TEST (ServerDownloads, DigestMatchesSha256sumAndTheBundleCarriesThePublishedVersion)
{
    Signed a;
    auto& s = a.server;
    ASSERT_EQ (s.store().addLicence ("ana@example.com", "kestrune-summit", "purchase", s.now()), "");
    // With no archive path the server builds the bundle itself, putting this version into it; a
    // path would have it serve that file.
    ASSERT_EQ (s.store().publish ("kestrune-summit", "linux", "1.7.3", {}), "");

    auto r = s.get ("/v1/download/kestrune-summit/linux", a.token);
    ASSERT_EQ (r->status, 200);
    EXPECT_EQ (r->get_header_value ("Content-Type"), "application/zip");
    EXPECT_EQ (r->get_header_value ("Content-Length"), std::to_string (r->body.size()));

    TempDir dir;
    auto zip = dir.path / "download.zip";
    writeFile (zip, r->body);
    auto digest = r->get_header_value ("x-sha256");
    // sha256sum prints 64 hex digits before the file name, so the first 64 characters are the
    // digest. The size check below keeps two empty strings from passing as equal.
    EXPECT_EQ (run ("sha256sum " + quoted (zip)).substr (0, 64), digest);
    EXPECT_EQ (digest.size(), 64u);

    auto entries = zipEntries (zip);
    std::set<std::string> tops;

    // Without a slash, find gives npos and the whole name is kept, so a stray file beside the
    // bundle becomes a second element and breaks the equality below.
    for (auto& [name, data] : entries)
        tops.insert (name.substr (0, name.find ('/')));

    EXPECT_EQ (tops, (std::set<std::string> { "Kestrune Summit.vst3" }));

    // Parsing with exceptions off turns bad text into a value that is not an object. A missing
    // entry reads as an empty string and ends the same way, at the assertion below.
    auto info = json::parse (entries["Kestrune Summit.vst3/Contents/Resources/moduleinfo.json"], nullptr, false);
    ASSERT_TRUE (info.is_object());
    EXPECT_EQ (info["Version"], "1.7.3");
    EXPECT_EQ (info["Name"], "Kestrune Summit");
    EXPECT_EQ (info["Classes"][0]["Version"], "1.7.3");

    // The version a plain text search finds first is the top-level one.
    auto& text = entries["Kestrune Summit.vst3/Contents/Resources/moduleinfo.json"];
    // A missing "Version" would give npos, the largest value, and fail here as well.
    EXPECT_LT (text.find ("\"Version\""), text.find ("\"Classes\""));

    // The shared object's factory names the same class, in the published version.
    auto library = dir.path / "Kestrune Summit.so";
    writeFile (library, entries["Kestrune Summit.vst3/Contents/x86_64-linux/Kestrune Summit.so"]);
    // RTLD_NOW resolves every symbol during loading, so an unresolved one fails here and not in a
    // later call; RTLD_LOCAL keeps the library's symbols from serving other libraries.
    auto* handle = ::dlopen (library.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (handle, nullptr) << ::dlerror();
    auto getFactory = reinterpret_cast<Steinberg::IPluginFactory* (*)()> (::dlsym (handle, "GetPluginFactory"));
    ASSERT_NE (getFactory, nullptr);
    auto* factory = getFactory();
    ASSERT_NE (factory, nullptr) << "the module has no factory";

    Steinberg::IPluginFactory2* factory2 = nullptr;
    // On success queryInterface adds a reference, so factory and factory2 each need their own
    // release.
    ASSERT_EQ (factory->queryInterface (Steinberg::IPluginFactory2::iid, reinterpret_cast<void**> (&factory2)), Steinberg::kResultOk);
    ASSERT_EQ (factory2->countClasses(), 2);

    for (Steinberg::int32 i = 0; i < 2; ++i)
    {
        Steinberg::PClassInfo2 classInfo;
        ASSERT_EQ (factory2->getClassInfo2 (i, &classInfo), Steinberg::kResultOk);
        EXPECT_EQ (std::string (classInfo.name), "Kestrune Summit");
        EXPECT_EQ (std::string (classInfo.vendor), "Kestrune Audio");
        EXPECT_EQ (std::string (classInfo.version), "1.7.3");
        // Index i is used on both sides, so the factory and moduleinfo.json must list their
        // classes in the same order.
        EXPECT_EQ (std::string (classInfo.category), info["Classes"][i]["Category"]);

        // A class id has 16 bytes, written as 32 hex digits, and the 33rd place holds the
        // terminating zero.
        char cid[33] {};
        Steinberg::FUID::fromTUID (classInfo.cid).toString (cid);
        EXPECT_EQ (std::string (cid), info["Classes"][i]["CID"]);
    }

    // Both releases come before dlclose because their code lives in the library that it unloads.
    factory2->release();
    factory->release();
    ::dlclose (handle);
}

TEST (ServerDownloads, RefusesWhatTheAccountHasNotAndWhatIsUnavailable)
{
    Signed a;
    auto& s = a.server;
    auto& store = s.store();
    // Three plugins give three situations: licensed and available, licensed but marked
    // unavailable, and published without a licence for this account.
    ASSERT_EQ (store.addLicence ("ana@example.com", "bolvar-hall", "purchase", s.now()), "");
    ASSERT_EQ (store.addLicence ("ana@example.com", "bolvar-echo", "courtesy", s.now()), "");

    for (auto* id : { "bolvar-hall", "bolvar-echo", "kestrune-press" })
        ASSERT_EQ (store.publish (id, "linux", "1.0.0", {}), "");

    ASSERT_EQ (store.markUnavailable ("bolvar-echo", "linux"), "");

    struct Case { std::string path; int status; std::string error; };
    // An unlicensed plugin and an unknown id get the same 404, while 503 is kept for a licensed
    // build that is marked unavailable. In the path with %2F, each %2F decodes to a slash, giving
    // ../../accounts.sqlite as the id, and it too must end as not_found.
    const Case cases[] {
        { "/v1/download/bolvar-hall/linux", 200, "" },
        { "/v1/download/bolvar-echo/linux", 503, "not_available" },
        { "/v1/download/kestrune-press/linux", 404, "not_found" },   // published, not the account's
        { "/v1/download/bolvar-hall/windows", 404, "not_found" },    // no build for the platform
        { "/v1/download/bolvar-hall/beos", 404, "not_found" },
        { "/v1/download/Bolvar-Hall/linux", 404, "not_found" },
        { "/v1/download/nope/linux", 404, "not_found" },
        { "/v1/download/bolvar-hall", 404, "not_found" },
        { "/v1/download/bolvar-hall/linux/extra", 404, "not_found" },
        { "/v1/download/..%2F..%2Faccounts.sqlite/linux", 404, "not_found" },
    };

    for (auto& c : cases)
    {
        auto r = s.get (c.path, a.token);
        ASSERT_TRUE (r) << c.path;
        EXPECT_EQ (r->status, c.status) << c.path;
        EXPECT_EQ (errorOf (r), c.error) << c.path;
    }

    // A subscription opens every published build; publishing again makes it available.
    ASSERT_EQ (store.setSubscription ("ana@example.com", "active", s.now() + dayMs), "");
    // The same path and token gave 404 in the table above; only the subscription, running one day
    // from now, has changed.
    EXPECT_EQ (s.get ("/v1/download/kestrune-press/linux", a.token)->status, 200);
    ASSERT_EQ (store.publish ("bolvar-echo", "linux", "1.0.1", {}), "");
    EXPECT_EQ (s.get ("/v1/download/bolvar-echo/linux", a.token)->status, 200);
}

TEST (ServerDownloads, PublishedArchivesAreCheckedAndServedAsGiven)
{
    Signed a;
    auto& s = a.server;
    auto& store = s.store();
    ASSERT_EQ (store.addLicence ("ana@example.com", "quillon-stack", "purchase", s.now()), "");
    TempDir dir;

    // Zipping "." from inside the source folder puts the bundle at the top of the archive. The zip
    // is written beside that folder, not in it, so it cannot pack itself.
    auto makeZip = [&] (const std::string& name, std::initializer_list<const char*> entries)
    {
        auto folder = dir.path / (name + "-src");
        std::filesystem::create_directories (folder);

        for (auto* e : entries)
        {
            std::filesystem::create_directories ((folder / e).parent_path());
            writeFile (folder / e, std::string ("data of ") + e);
        }

        auto zip = dir.path / (name + ".zip");
        run ("cd " + quoted (folder) + " && zip -qr " + quoted (zip) + " .");
        return zip.string();
    };

    auto good = makeZip ("good", { "Quillon Stack.vst3/Contents/x86_64-win/Quillon Stack.vst3" });
    auto extra = makeZip ("extra", { "Quillon Stack.vst3/Contents/x86_64-win/Quillon Stack.vst3", "README.txt" });
    auto wrong = makeZip ("wrong", { "Bolvar Hall.vst3/Contents/x86_64-win/Bolvar Hall.vst3" });
    auto text = (dir.path / "text.zip").string();
    writeFile (text, "not a zip at all");

    // Each refusal has one cause: a file beside the bundle, another plugin's bundle, data that is
    // no zip, and then a version with shell characters on an archive that is otherwise accepted
    // below.
    EXPECT_NE (store.publish ("quillon-stack", "windows", "3.0.0", extra), "");
    EXPECT_NE (store.publish ("quillon-stack", "windows", "3.0.0", wrong), "");
    EXPECT_NE (store.publish ("quillon-stack", "windows", "3.0.0", text), "");
    EXPECT_NE (store.publish ("quillon-stack", "windows", "3.0.0;rm -rf /", good), "");
    EXPECT_NE (store.publish ("quillon-stack", "mac", "3.0.0", good), "") << "a mac archive needs the .component bundle too";
    EXPECT_NE (store.publish ("quillon-stack", "mac", "3.0.0", {}), "") << "mac archives are published only as given";
    // The account has the licence, so this 404 shows that none of the refused calls left a build
    // behind.
    EXPECT_EQ (s.get ("/v1/download/quillon-stack/windows", a.token)->status, 404);

    ASSERT_EQ (store.publish ("quillon-stack", "windows", "3.0.0", good), "");
    auto r = s.get ("/v1/download/quillon-stack/windows", a.token);
    ASSERT_EQ (r->status, 200);
    std::ifstream in (good, std::ios::binary);
    // The extra parentheses round the first iterator are needed; without them the line would
    // declare a function.
    std::string original ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
    // An archive given by path is served byte for byte, so repacking it, even with equal contents,
    // would fail here.
    EXPECT_EQ (r->body, original);
    EXPECT_EQ (r->get_header_value ("x-sha256"), sha256Hex (original));

    // Without a Linux build the plugin record offers the other platform's version.
    auto plugins = bodyOf (s.get ("/v1/plugins", a.token))["plugins"];
    EXPECT_EQ (plugins[0]["version"], "3.0.0");
}

TEST (ServerDownloads, WindowsArchivesCarryTheStampedDllInSteinbergsLayout)
{
    Signed a;
    auto& s = a.server;
    auto& store = s.store();
    ASSERT_EQ (store.addLicence ("ana@example.com", "kestrune-summit", "purchase", s.now()), "");
    // The two platforms get different versions so that the later checks can tell which build an
    // answer came from.
    ASSERT_EQ (store.publish ("kestrune-summit", "linux", "1.7.2", {}), "");
    ASSERT_EQ (store.publish ("kestrune-summit", "windows", "1.7.3", {}), "");

    auto r = s.get ("/v1/download/kestrune-summit/windows", a.token);
    ASSERT_EQ (r->status, 200);
    EXPECT_EQ (r->get_header_value ("x-sha256"), sha256Hex (r->body));

    TempDir dir;
    auto zip = dir.path / "windows.zip";
    writeFile (zip, r->body);
    auto entries = zipEntries (zip);
    const std::string bundle = "Kestrune Summit.vst3/";
    std::set<std::string> names;

    for (auto& [name, data] : entries)
        names.insert (name);

    // Comparing whole sets catches a surplus entry as well as a missing one. The folder entries
    // belong to the expected layout.
    EXPECT_EQ (names, (std::set<std::string> { bundle, bundle + "Contents/", bundle + "Contents/Resources/",
                                               bundle + "Contents/Resources/moduleinfo.json", bundle + "Contents/x86_64-win/",
                                               bundle + "Contents/x86_64-win/Kestrune Summit.vst3" }));

    // The module is the Windows build's, with only its version field written.
    auto expected = FakeWindowsModule().bytes();
    // The expected bytes are made with stampVersion itself, whose exact effect on the data is
    // checked in a test of its own further down.
    ASSERT_EQ (stampVersion (expected, "1.7.3"), "");
    EXPECT_EQ (entries[bundle + "Contents/x86_64-win/Kestrune Summit.vst3"], expected);
    EXPECT_EQ (entries[bundle + "Contents/Resources/moduleinfo.json"], moduleInfoJson (*findPlugin ("kestrune-summit"), "1.7.3"));

    // Each platform keeps its own build; the downloaded archive passes the check
    // of a given one.
    auto linuxBuild = s.get ("/v1/download/kestrune-summit/linux", a.token);
    ASSERT_EQ (linuxBuild->status, 200);
    EXPECT_NE (linuxBuild->body, r->body);
    EXPECT_EQ (checkArchive (zip.string(), *findPlugin ("kestrune-summit"), "windows"), "");
    EXPECT_EQ (bodyOf (s.get ("/v1/plugins", a.token))["plugins"][0]["version"], "1.7.2") << "the record names the Linux build";

    // Marking one platform unavailable must leave the other alone: Windows turns to 503 while
    // Linux stays at 200.
    ASSERT_EQ (store.markUnavailable ("kestrune-summit", "windows"), "");
    EXPECT_EQ (s.get ("/v1/download/kestrune-summit/windows", a.token)->status, 503);
    EXPECT_EQ (s.get ("/v1/download/kestrune-summit/linux", a.token)->status, 200);
}

TEST (ServerDownloads, WindowsArchivesAreBuiltOnlyFromAnX64Dll)
{
    TempDir dir;
    auto& plugin = *findPlugin ("quillon-stack");

    // The lambda is called on the spot, so linuxModule holds the file's bytes and not a function.
    auto linuxModule = [&]
    {
        std::ifstream in (std::filesystem::path (KESTRUNE_TEST_PLUGINS) / "quillon-stack.so", std::ios::binary);
        return std::string ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
    }();

    auto withoutField = FakeWindowsModule().bytes();
    // Eight characters replace eight, so the size and all offsets stay the same and only the
    // marker can no longer be found.
    withoutField.replace (withoutField.find ("KESTRUNE-PUBLISHED"), 8, "KESTRUNX");

    // An empty module string would still create an empty file, so present is what tells a missing
    // DLL from an empty one.
    struct Case { const char* what; std::string module; bool present; };
    // In the fourth case 0x0022 lacks the 0x2000 bit, which marks a DLL in a PE header and which
    // 0x2022 in the next case has.
    const Case cases[] {
        { "the Linux module", linuxModule, true },
        { "a 32-bit module", FakeWindowsModule { 0x14c }.bytes(), true },
        { "an ARM64 module", FakeWindowsModule { 0xaa64 }.bytes(), true },
        { "a program, not a DLL", FakeWindowsModule { 0x8664, 0x0022 }.bytes(), true },
        { "a PE32 optional header", FakeWindowsModule { 0x8664, 0x2022, 0x10b }.bytes(), true },
        { "a DOS header only", FakeWindowsModule().bytes().substr (0, 0x60), true },
        { "no version field", withoutField, true },
        { "no module at all", "", false },
    };

    for (auto& c : cases)
    {
        // Every case has its own folder, so a DLL written for an earlier case cannot be picked up
        // by the one that has none.
        auto folder = dir.path / c.what;
        std::filesystem::create_directories (folder);

        if (c.present)
            writeFile (folder / "quillon-stack.dll", c.module);

        auto zip = folder / "out.zip";
        EXPECT_NE (writeBundleArchive (plugin, "windows", "1.0.0", folder.string(), zip.string()), "") << c.what;
        // A refusal must also leave no file at the target path, not even a partial one.
        EXPECT_FALSE (std::filesystem::exists (zip)) << c.what;
    }

    auto good = dir.path / "good";
    std::filesystem::create_directories (good);
    // The same call with an unaltered fake module succeeds, which ties the refusals above to what
    // was changed in each module.
    writeFile (good / "quillon-stack.dll", FakeWindowsModule().bytes());
    EXPECT_EQ (writeBundleArchive (plugin, "windows", "1.0.0", good.string(), (good / "out.zip").string()), "");
    EXPECT_NE (writeBundleArchive (plugin, "mac", "1.0.0", good.string(), (good / "mac.zip").string()), "");
    EXPECT_NE (writeBundleArchive (plugin, "windows", "1.0.0", "", (good / "nowhere.zip").string()), "") << "no folder given";
}

TEST (ServerDownloads, TheVersionGoesIntoTheOneFieldMarkedForIt)
{
    const std::string marker = "KESTRUNE-PUBLISHED-VERSION:";
    // The field has 33 places: at most 32 characters of version and at least one terminating zero.
    const std::string field (33, 'x');   // what the build left there must not survive
    const std::string binary = "head" + marker + field + "tail";

    auto stamped = binary;
    ASSERT_EQ (stampVersion (stamped, "1.2.3"), "");
    // "1.2.3" takes 5 of the 33 places, which leaves 28 zeros and keeps "tail" at its old offset.
    EXPECT_EQ (stamped, "head" + marker + "1.2.3" + std::string (28, '\0') + "tail") << "zero-padded, nothing else touched";

    auto longest = binary;
    ASSERT_EQ (stampVersion (longest, std::string (32, '9')), "");
    // 32 characters and one zero fill the field exactly, so this is the longest version that fits;
    // 33 characters are refused below.
    EXPECT_EQ (longest, "head" + marker + std::string (32, '9') + '\0' + "tail");

    struct Refused { std::string binary, version; };
    const Refused refused[] {
        { "no field at all", "1.0" },
        { binary + marker + field, "1.0" },                     // two fields: which one does the factory read?
        { "head" + marker + std::string (10, 'x'), "1.0" },     // cut short
        { binary, std::string (33, '9') },                      // no room for the terminating zero
    };

    for (auto& r : refused)
    {
        // stampVersion edits its argument in place, so a copy is needed to compare with the
        // original afterwards.
        auto copy = r.binary;
        EXPECT_NE (stampVersion (copy, r.version), "") << r.binary.size() << " bytes, version " << r.version;
        EXPECT_EQ (copy, r.binary) << "a refused binary is left as it was";
    }
}

TEST (ServerManuals, OnePdfPerLineWithSeveralPagesNamingIt)
{
    Signed a;
    auto& s = a.server;
    TempDir dir;

    for (auto& line : productLines())
    {
        auto r = s.get ("/v1/manual/" + line.id, a.token);
        ASSERT_EQ (r->status, 200) << line.id;
        EXPECT_EQ (r->get_header_value ("Content-Type"), "application/pdf");
        // Searching backwards from position 0 can match only at the very start, so this tests for
        // a prefix.
        EXPECT_EQ (r->body.rfind ("%PDF-", 0), 0u);
        EXPECT_EQ (r->get_header_value ("x-sha256"), sha256Hex (r->body));

        auto pdf = dir.path / (line.id + ".pdf");
        writeFile (pdf, r->body);
        auto pages = dir.path / (line.id + "-pages");
        std::filesystem::create_directories (pages);
        // With %d in the output name Ghostscript writes one text file per page, so counting files
        // counts pages.
        run ("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=txtwrite -sOutputFile=" + quoted (pages / "p%d.txt") + " " + quoted (pdf));

        int pagesNamingTheLine = 0, pageCount = 0;

        for (auto& page : std::filesystem::directory_iterator (pages))
        {
            std::ifstream in (page.path());
            std::string text ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
            ++pageCount;
            pagesNamingTheLine += text.find (line.name) != std::string::npos ? 1 : 0;
        }

        // If Ghostscript writes nothing both counters stay 0 and the equality below would hold;
        // this minimum makes the test fail then.
        EXPECT_GE (pageCount, 3) << line.id;
        EXPECT_EQ (pagesNamingTheLine, pageCount) << line.id;
    }

    // A plugin's id is not a product line's id, so kestrune-summit has no manual, and an empty id
    // gets 404 like an unknown one.
    for (auto* path : { "/v1/manual/Kestrune", "/v1/manual/x", "/v1/manual/kestrune-summit", "/v1/manual/" })
    {
        auto r = s.get (path, a.token);
        EXPECT_EQ (r->status, 404) << path;
    }
}

TEST (ServerDownloads, LargeArchivesArriveWholeAndRangesResumeThem)
{
    // An archive far larger than a socket's buffer, so the sending waits for
    // the reader many times.
    Signed a;
    auto& s = a.server;
    TempDir dir;
    auto bundle = dir.path / "Bolvar Hall.vst3" / "Contents" / "x86_64-linux";
    std::filesystem::create_directories (bundle);
    // 12582912 bytes are 12 MiB, and random data does not shrink when packed.
    run ("head -c 12582912 /dev/urandom > " + quoted (bundle / "Bolvar Hall.so"));
    auto zip = dir.path / "big.zip";
    // The option -0 stores the data uncompressed. Only the bundle folder is named, so nothing else
    // from the temporary folder gets in.
    run ("cd " + quoted (dir.path) + " && zip -q -0 -r big.zip 'Bolvar Hall.vst3'");
    ASSERT_EQ (s.store().publish ("bolvar-hall", "linux", "9.0.0", zip.string()), "");
    ASSERT_EQ (s.store().addLicence ("ana@example.com", "bolvar-hall", "purchase", s.now()), "");

    auto whole = s.get ("/v1/download/bolvar-hall/linux", a.token);
    ASSERT_TRUE (whole && whole->status == 200);
    auto size = (long long) std::filesystem::file_size (zip);
    ASSERT_EQ ((long long) whole->body.size(), size);
    EXPECT_EQ (sha256Hex (whole->body), whole->get_header_value ("x-sha256"));
    EXPECT_EQ (whole->get_header_value ("Accept-Ranges"), "bytes");

    // The range needs a header of its own, so the request is built by hand and has to carry the
    // token itself.
    auto ranged = [&] (const std::string& range)
    {
        httplib::Headers headers { { "Authorization", "Bearer " + a.token }, { "Range", range } };
        return s.send ("GET", "/v1/download/bolvar-hall/linux", headers);
    };

    // A download that stalled after some bytes resumes from there.
    auto rest = ranged ("bytes=5000000-");
    ASSERT_TRUE (rest);
    EXPECT_EQ (rest->status, 206);
    // Both ends of a range are inclusive, so the last byte of the file has the number size - 1.
    EXPECT_EQ (rest->get_header_value ("Content-Range"), "bytes 5000000-" + std::to_string (size - 1) + "/" + std::to_string (size));
    // A partial answer carries the digest of the whole file, so a client can check the joined
    // parts but not the part alone.
    EXPECT_EQ (rest->get_header_value ("x-sha256"), whole->get_header_value ("x-sha256"));
    EXPECT_EQ (whole->body.substr (0, 5000000) + rest->body, whole->body);

    struct Case { std::string range; int status; long long from, length; };
    // With inclusive ends, 100-199 is 100 bytes and 0-0 is one. An end beyond the file is cut
    // back: from size - 10 to size + 1000 leaves 10 bytes. A start at size has nothing to send and
    // gives 416. A reversed range or an unknown unit is ignored, and the whole file comes with
    // 200.
    const Case cases[] {
        { "bytes=0-0", 206, 0, 1 },
        { "bytes=100-199", 206, 100, 100 },
        { "bytes=-500", 206, size - 500, 500 },
        { "bytes=" + std::to_string (size - 10) + "-" + std::to_string (size + 1000), 206, size - 10, 10 },
        { "bytes=" + std::to_string (size) + "-", 416, 0, 0 },
        { "bytes=0-1,5-6", 200, 0, size },   // several ranges: the whole file
        { "items=0-1", 200, 0, size },
        { "bytes=9-3", 200, 0, size },
    };

    for (auto& c : cases)
    {
        auto r = ranged (c.range);
        ASSERT_TRUE (r) << c.range;
        EXPECT_EQ (r->status, c.status) << c.range;

        // A 416 names only the file's size, with * in place of a range. In the other cases the
        // body must equal the slice of the full download given by from and length.
        if (c.status == 416)
            EXPECT_EQ (r->get_header_value ("Content-Range"), "bytes */" + std::to_string (size));
        else
            EXPECT_TRUE (r->body == whole->body.substr ((std::size_t) c.from, (std::size_t) c.length)) << c.range;
    }
}
