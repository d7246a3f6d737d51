// Runs the real kestrune-artgen into temporary folders and checks what it drew.

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <stdlib.h>

namespace
{
    // The pictures are looked up by these ids, and the file count in SameInputsGiveTheSameBytes
    // depends on there being nine.
    const juce::StringArray pluginIds { "kestrune-summit", "kestrune-tilt", "kestrune-lane", "kestrune-press", "bolvar-chant",
                                        "bolvar-clamp", "bolvar-hall", "bolvar-echo", "quillon-stack" };

    struct Run
    {
        // Stays -1 when the process could not be started, which matches none of the exit codes the
        // tests expect.
        int exitCode = -1;
        juce::String output;
    };

    Run runGenerator (const juce::StringArray& arguments)
    {
        juce::ChildProcess process;
        juce::StringArray command { KESTRUNE_ARTGEN_PATH };
        command.addArray (arguments);

        if (! process.start (command))
            return {};

        Run run;
        // Reading until the output ends comes before waiting: a child blocked on a full pipe would
        // otherwise never finish. The exit code is fetched after the wait, once the process has
        // had up to 60 seconds to end.
        run.output = process.readAllProcessOutput();
        process.waitForProcessToFinish (60000);
        run.exitCode = (int) process.getExitCode();
        return run;
    }

    struct Stats
    {
        double mean = 0.0, deviation = 0.0;
    };

    // Luminance 0..255 over an area of an image.
    Stats luminance (const juce::Image& image, juce::Rectangle<int> area)
    {
        // The area must be non-empty and lie inside the image, since neither is checked here.
        juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
        double sum = 0.0, squares = 0.0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto c = pixels.getPixelColour (x, y);
                const auto l = 0.2126 * c.getRed() + 0.7152 * c.getGreen() + 0.0722 * c.getBlue();
                sum += l;
                squares += l * l;
            }

        const auto n = (double) area.getWidth() * area.getHeight();
        const auto mean = sum / n;
        // Deviation is the root of the mean square less the squared mean: values 0 and 100 give
        // sqrt (5000 - 2500) = 50. On a flat area rounding can push the difference just below
        // zero, hence the jmax before the root.
        return { mean, std::sqrt (juce::jmax (0.0, squares / n - mean * mean)) };
    }

    // Mean absolute difference per colour channel, 0..255. The loops follow a's size, so b must be
    // at least as large; two images that differ by 6 in every channel give 6.
    double meanDifference (const juce::Image& a, const juce::Image& b)
    {
        juce::Image::BitmapData pa (a, juce::Image::BitmapData::readOnly), pb (b, juce::Image::BitmapData::readOnly);
        double sum = 0.0;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
            {
                const auto ca = pa.getPixelColour (x, y), cb = pb.getPixelColour (x, y);
                sum += std::abs (ca.getRed() - cb.getRed()) + std::abs (ca.getGreen() - cb.getGreen()) + std::abs (ca.getBlue() - cb.getBlue());
            }
        return sum / (3.0 * a.getWidth() * a.getHeight());
    }

    // Gives each test its own empty folder and removes it afterwards, so tests share no files and
    // can run in parallel.
    class Artgen : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // Made exclusively: test processes run side by side.
            auto pattern = (juce::File::getSpecialLocation (juce::File::tempDirectory).getFullPathName() + "/artgen-test-XXXXXX").toStdString();
            // mkdtemp replaces the X's in the buffer with the name it created, so root may only be
            // built from pattern after this call.
            ASSERT_NE (::mkdtemp (pattern.data()), nullptr);
            root = juce::File (juce::String (pattern));
        }

        void TearDown() override { root.deleteRecursively(); }

        // Generates into <root>/<name>/img and <root>/<name>/icons.
        juce::File generate (const juce::String& name)
        {
            const auto out = root.getChildFile (name);
            const auto run = runGenerator ({ out.getChildFile ("img").getFullPathName(), out.getChildFile ("icons").getFullPathName(), KESTRUNE_FONT_DIR });
            // EXPECT and not ASSERT, because a fatal assertion can't be used in a function that
            // returns a value. The generator's output is attached to explain a failure.
            EXPECT_EQ (run.exitCode, 0) << run.output;
            return out;
        }

        juce::File root;
    };
}

TEST_F (Artgen, PicturesHaveTheirSizesAndAreDistinctProductArt)
{
    const auto img = generate ("a").getChildFile ("img");
    std::vector<juce::Image> thumbnails;

    for (auto& id : pluginIds)
    {
        SCOPED_TRACE (id.toStdString());

        // The prefix, width and height of the two pictures each plugin must have.
        for (auto [prefix, w, h] : { std::tuple { "thumb-", 480, 320 }, { "vitrine-", 1620, 1524 } })
        {
            const auto file = img.getChildFile (prefix + id + ".jpg");
            juce::MemoryBlock bytes;
            ASSERT_TRUE (file.loadFileAsData (bytes)) << file.getFullPathName();
            // Guards the two byte reads that follow against an empty or tiny file.
            ASSERT_GT (bytes.getSize(), 3u);
            EXPECT_EQ ((juce::uint8) bytes[0], 0xff);   // JPEG start-of-image marker
            EXPECT_EQ ((juce::uint8) bytes[1], 0xd8);

            const auto image = juce::ImageFileFormat::loadFrom (file);
            ASSERT_TRUE (image.isValid());
            EXPECT_EQ (image.getWidth(), w);
            EXPECT_EQ (image.getHeight(), h);

            // Not a flat colour: there is real detail in the picture.
            EXPECT_GT (luminance (image, image.getBounds()).deviation, 12.0);

            // Thumbnails are kept in the order of pluginIds, so that the comparison below can name
            // both plugins by index.
            if (w == 480)
                thumbnails.push_back (image);
        }

        // The showcase's lower left, under the page's ivory caption, stays dark and calm.
        const auto showcase = juce::ImageFileFormat::loadFrom (img.getChildFile ("vitrine-" + id + ".jpg"));
        // Covers x 112 to 812 and y 1290 to 1450. The low mean keeps light text readable, and the
        // low deviation rules out reflections or edges behind it.
        const auto caption = luminance (showcase, { 112, 1290, 700, 160 });
        EXPECT_LT (caption.mean, 24.0);
        EXPECT_LT (caption.deviation, 6.0);
    }

    // Every plugin has its own picture.
    for (size_t i = 0; i < thumbnails.size(); ++i)
        for (size_t j = i + 1; j < thumbnails.size(); ++j)
            EXPECT_GT (meanDifference (thumbnails[i], thumbnails[j]), 6.0) << pluginIds[(int) i] << " vs " << pluginIds[(int) j];
}

TEST_F (Artgen, IconsAreSquareWithAlpha)
{
    const auto icons = generate ("a").getChildFile ("icons");

    for (auto size : { 16, 32, 48, 256 })
    {
        SCOPED_TRACE (size);
        const auto file = icons.getChildFile ("icon-" + juce::String (size) + ".png");
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));
        // Offsets 24 and 25 are read next. A PNG has 8 bytes of signature, 8 of chunk length and
        // type and 8 of width and height before them.
        ASSERT_GT (bytes.getSize(), 26u);
        EXPECT_EQ ((juce::uint8) bytes[24], 8);   // IHDR: 8 bits per channel
        EXPECT_EQ ((juce::uint8) bytes[25], 6);   // IHDR: colour with alpha

        const auto image = juce::ImageFileFormat::loadFrom (file);
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), size);
        EXPECT_EQ (image.getHeight(), size);
        EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0);   // rounded corner
        // A point low on the centre line must be fully opaque, so the tile is solid and not just a
        // mark on a clear ground. Integer division gives (8, 14) for size 16.
        EXPECT_EQ (image.getPixelAt (size / 2, size * 9 / 10).getAlpha(), 255);
        EXPECT_GT (luminance (image, image.getBounds()).deviation, 10.0);   // a mark on the tile
    }
}

TEST_F (Artgen, LogoIsAnOutlinedWordmark)
{
    const auto file = generate ("a").getChildFile ("img/assinatura.svg");
    const auto text = file.loadFileAsString();
    // The size range catches both an almost empty file and one bloated by overly detailed
    // outlines.
    EXPECT_GT (file.getSize(), 3000);
    EXPECT_LT (file.getSize(), 12000);

    const auto svg = juce::XmlDocument::parse (text);
    ASSERT_NE (svg, nullptr);
    EXPECT_EQ (svg->getStringAttribute ("width"), "1778");
    EXPECT_EQ (svg->getStringAttribute ("height"), "426");
    EXPECT_EQ (svg->getStringAttribute ("viewBox"), "0 0 1778 426");
    EXPECT_FALSE (text.contains ("<text"));   // letters are outlines: no font needed
    EXPECT_TRUE (text.contains ("fill=\"#EDE7DC\""));

    // Drawn, it covers the mark on the left and the words across the rest, on a clear ground.
    auto drawable = juce::Drawable::createFromSVG (*svg);
    ASSERT_NE (drawable, nullptr);
    juce::Image image (juce::Image::ARGB, 1778, 426, true, juce::SoftwareImageType());
    {
        juce::Graphics g (image);
        drawable->draw (g, 1.0f);
    }

    // Share of an area that is more than half opaque. It tests every second pixel both ways, so
    // each hit stands for four pixels.
    auto inkIn = [&] (juce::Rectangle<int> area)
    {
        int count = 0;
        for (int y = area.getY(); y < area.getBottom(); y += 2)
            for (int x = area.getX(); x < area.getRight(); x += 2)
                if (image.getPixelAt (x, y).getAlpha() > 128)
                    ++count;
        return (double) count * 4.0 / (area.getWidth() * area.getHeight());
    };

    EXPECT_GT (inkIn ({ 0, 0, 300, 426 }), 0.08);
    // Five columns, from 400 to 1700, must each hold ink, so a missing stretch of the wordmark is
    // noticed. The upper limit on the whole picture then rules out a filled background.
    for (int x = 400; x < 1700; x += 260)
        EXPECT_GT (inkIn ({ x, 0, 260, 426 }), 0.08) << x;
    EXPECT_LT (inkIn ({ 0, 0, 1778, 426 }), 0.5);
    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0);

    // Solid pixels are the logo's ivory.
    std::optional<juce::Colour> solid;
    for (int y = 0; y < 426 && ! solid; y += 3)
        for (int x = 0; x < 1778 && ! solid; x += 3)
            if (auto c = image.getPixelAt (x, y); c.getAlpha() == 255)
                solid = c;

    ASSERT_TRUE (solid.has_value());
    EXPECT_EQ (solid->getARGB(), 0xffede7dcu);
}

TEST_F (Artgen, SameInputsGiveTheSameBytes)
{
    const auto a = generate ("a"), b = generate ("b");
    const auto files = a.findChildFiles (juce::File::findFiles, true);
    // One logo, two pictures for each of nine plugins and four icons. Without this count, an empty
    // folder would pass the loop below.
    EXPECT_EQ (files.size(), 1 + 18 + 4);

    for (auto& file : files)
    {
        // Files are paired by their path below each run's folder, as the absolute paths differ.
        const auto twin = b.getChildFile (file.getRelativePathFrom (a));
        EXPECT_TRUE (file.hasIdenticalContentTo (twin)) << file.getRelativePathFrom (a);
    }
}

TEST_F (Artgen, FailuresAreReportedAndLeaveNoPictures)
{
    // A plain file in the place of a parent folder makes creating the img folder below it fail.
    const auto blocker = root.getChildFile ("blocker");
    ASSERT_TRUE (blocker.replaceWithText ("a file where a folder should be"));
    const auto img = root.getChildFile ("img").getFullPathName();
    const auto icons = root.getChildFile ("icons").getFullPathName();

    // Wrong usage exits with 2, and failures while running exit with 1. The two font cases differ:
    // one folder does not exist, the other exists but holds no fonts.
    struct Case { juce::StringArray arguments; int exitCode; const char* message; };
    const Case cases[] = {
        { { img, icons }, 2, "usage:" },
        { { img, icons, root.getChildFile ("no-fonts").getFullPathName() }, 1, "font_unreadable" },
        { { img, icons, root.getFullPathName() }, 1, "font_unreadable" },
        { { blocker.getChildFile ("img").getFullPathName(), icons, KESTRUNE_FONT_DIR }, 1, "folder_failed" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.arguments.joinIntoString (" ").toStdString());
        const auto run = runGenerator (c.arguments);
        EXPECT_EQ (run.exitCode, c.exitCode);
        EXPECT_TRUE (run.output.contains (c.message)) << run.output;
        // A folder that was never created also counts as zero files. The cases share root, so a
        // picture left by one would also fail those after it.
        EXPECT_EQ (root.getChildFile ("img").findChildFiles (juce::File::findFiles, true).size(), 0);
        EXPECT_EQ (root.getChildFile ("icons").findChildFiles (juce::File::findFiles, true).size(), 0);
    }
}
