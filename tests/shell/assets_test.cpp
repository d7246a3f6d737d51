/*
 * Checks the page files built into the program at two levels. The first two tests read the
 * parallel arrays of names and identifiers and the lookup by identifier. The last two go through
 * makeAssetMap and serveAsset, which turn a request path into bytes and a MIME type. The file
 * count and the size of one font are literals here, so adding, removing or replacing those files
 * means changing the tests too.
 */
#include "Assets.h"
#include "EmbeddedFiles.h"

#include <gtest/gtest.h>

TEST (EmbeddedFiles, TableHoldsTheTwentyEightPageFiles)
{
    // A wrong count ends the test before the arrays are walked.
    ASSERT_EQ (embeddedFileCount, 28);

    // Pairs the two arrays by index, so a shift between them shows up as a name with another
    // file's identifier.
    std::map<juce::String, juce::String> identifierOf;
    for (int i = 0; i < embeddedFileCount; ++i)
        identifierOf[embeddedFileNames[i]] = embeddedFileIdentifiers[i];

    // An identifier is the file name with hyphens dropped and the dot turned into an underscore:
    // thumb-kestrune-summit.jpg gives thumbkestrunesummit_jpg.
    EXPECT_EQ (identifierOf["index.html"], "index_html");
    EXPECT_EQ (identifierOf["IBMPlexSans-Regular.woff2"], "IBMPlexSansRegular_woff2");
    EXPECT_EQ (identifierOf["thumb-kestrune-summit.jpg"], "thumbkestrunesummit_jpg");
    EXPECT_EQ (identifierOf["vitrine-quillon-stack.jpg"], "vitrinequillonstack_jpg");
    EXPECT_EQ (identifierOf["assinatura.svg"], "assinatura_svg");

    // count only looks, where operator[] would insert an empty entry for an absent name.
    for (auto* name : { "app.css", "native.js", "bridge.js", "look.js", "morphdom-umd.min.js", "app.js", "IBMPlexSans-SemiBold.woff2" })
        EXPECT_EQ (identifierOf.count (name), 1u) << name;
}

TEST (EmbeddedFiles, LooksUpByIdentifier)
{
    for (int i = 0; i < embeddedFileCount; ++i)
    {
        // Starts at -1, so a lookup that leaves the size unset fails the check below.
        int size = -1;
        EXPECT_NE (embeddedFileData (embeddedFileIdentifiers[i], size), nullptr) << embeddedFileIdentifiers[i];
        EXPECT_GT (size, 0) << embeddedFileIdentifiers[i];
    }

    int size = -1;
    EXPECT_NE (embeddedFileData ("IBMPlexSansRegular_woff2", size), nullptr);
    EXPECT_EQ (size, 63020);

    // Near misses: the match has to cover the whole identifier, in the same case, and a file name
    // is not an identifier.
    for (auto* unknown : { "", "index_htm", "INDEX_HTML", "index.html", "thumbkestrunesummit_jpgx" })
    {
        // Set back to -1 each time, so the 0 below proves that a failed lookup writes the size.
        size = -1;
        EXPECT_EQ (embeddedFileData (unknown, size), nullptr) << unknown;
        EXPECT_EQ (size, 0) << unknown;
    }

    size = -1;
    // A null identifier counts as unknown and must not be read.
    EXPECT_EQ (embeddedFileData (nullptr, size), nullptr);
    EXPECT_EQ (size, 0);
}

TEST (Assets, ServesByLastPathSegment)
{
    auto assets = makeAssetMap();
    ASSERT_EQ (assets.size(), 28u);

    struct Case { juce::String path; juce::String file; juce::String mime; };

    // What follows the last slash picks the file and the folders before it are ignored. Nothing
    // after the slash means index.html, so "/app.js/" gives the index and not the script. A query
    // is cut off first: "/app.js?v=2" gives app.js.
    for (auto& [path, file, mime] : { Case { "/", "index.html", "text/html; charset=utf-8" },
                                      Case { "", "index.html", "text/html; charset=utf-8" },
                                      Case { "/img/", "index.html", "text/html; charset=utf-8" },
                                      Case { "/app.js/", "index.html", "text/html; charset=utf-8" },
                                      Case { "/img/thumb-kestrune-summit.jpg", "thumb-kestrune-summit.jpg", "image/jpeg" },
                                      Case { "/thumb-kestrune-summit.jpg", "thumb-kestrune-summit.jpg", "image/jpeg" },
                                      Case { "/any/folder/thumb-kestrune-summit.jpg", "thumb-kestrune-summit.jpg", "image/jpeg" },
                                      Case { "/app.js?v=2", "app.js", "text/javascript; charset=utf-8" },
                                      Case { "/morphdom-umd.min.js", "morphdom-umd.min.js", "text/javascript; charset=utf-8" },
                                      Case { "/app.css", "app.css", "text/css; charset=utf-8" },
                                      Case { "/img/assinatura.svg", "assinatura.svg", "image/svg+xml" },
                                      Case { "/fonts/IBMPlexSans-Regular.woff2", "IBMPlexSans-Regular.woff2", "font/woff2" } })
    {
        auto resource = serveAsset (assets, path);
        // Stops here on an empty result, as the lines below dereference it.
        ASSERT_TRUE (resource.has_value()) << path;
        EXPECT_EQ (resource->mimeType, mime) << path;

        auto [data, size] = assets.at (file);
        ASSERT_EQ (resource->data.size(), (size_t) size) << path;
        EXPECT_EQ (std::memcmp (resource->data.data(), data, (size_t) size), 0) << path;
    }

    EXPECT_EQ (serveAsset (assets, "/fonts/IBMPlexSans-Regular.woff2")->data.size(), 63020u);

    // Unlike the extension lookup below, names are matched with their case, and ".." is just a
    // name that no file has.
    for (auto* missing : { "/APP.CSS", "/missing.png", "/img/thumb-kestrune-summit.JPG", "/..", "/index.html.bak" })
        EXPECT_FALSE (serveAsset (assets, missing).has_value()) << missing;
}

TEST (Assets, MimeTypesByExtension)
{
    struct Case { const char* extension; const char* mime; };

    // Case does not matter for extensions. Those outside the known set, even close ones such as
    // jpeg, htm and woff, fall back to application/octet-stream, so a page file with a new
    // extension needs its own mapping.
    for (auto [extension, mime] : { Case { "html", "text/html; charset=utf-8" },
                                    Case { "HTML", "text/html; charset=utf-8" },
                                    Case { "css", "text/css; charset=utf-8" },
                                    Case { "js", "text/javascript; charset=utf-8" },
                                    Case { "svg", "image/svg+xml" },
                                    Case { "JPG", "image/jpeg" },
                                    Case { "png", "image/png" },
                                    Case { "woff2", "font/woff2" },
                                    Case { "jpeg", "application/octet-stream" },
                                    Case { "htm", "application/octet-stream" },
                                    Case { "woff", "application/octet-stream" },
                                    Case { "", "application/octet-stream" } })
        EXPECT_EQ (mimeTypeFor (extension), juce::String (mime)) << extension;
}
