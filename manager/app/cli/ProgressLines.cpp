/*
 * Turns the reports of an install job into text on standard error. On a terminal each item has a
 * bar that is redrawn on its own line through cursor movements; elsewhere a line is written when
 * an item enters a new phase. Phases of the whole job are announced once and start the bars on
 * fresh lines, and bars reported during the authorization wait until installing begins.
 */
#include "ProgressLines.h"
#include "PageTexts.h"
#include "../install/Catalog.h"

#include <cstdio>

// The width is kept between 40 and 200, so a reported width of 0 still leaves room for a line.
ProgressLines::ProgressLines (juce::String language, bool onTerminal, int width, bool installsPlugins)
    : lang (std::move (language)), terminal (onTerminal), columns (juce::jlimit (40, 200, width)), installs (installsPlugins)
{
}

juce::String ProgressLines::displayName (const juce::String& pluginId)
{
    auto* plugin = findPlugin (pluginId);
    return plugin != nullptr ? plugin->name : pluginId;
}

juce::String ProgressLines::sizeText (const juce::String& language, juce::int64 bytes)
{
    auto decimal = [&language] (juce::String text) { return language == "pt" ? text.replaceCharacter ('.', ',') : text; };

    // 1,500,000 bytes read "1.5 MB", or "1,5 MB" in Portuguese; 999,999 still count as kB and
    // round to "1000 kB".
    if (bytes < 1000000)
        return juce::String (juce::roundToInt ((double) bytes / 1e3)) + " kB";

    return decimal (juce::String ((double) bytes / 1e6, 1)) + " MB";
}

void ProgressLines::write (const juce::String& text)
{
    std::fputs (text.toRawUTF8(), stderr);
    std::fflush (stderr);
}

juce::String ProgressLines::barLine (const InstallProgress& p) const
{
    auto name = displayName (p.plugin);
    // Below zero means that the share is unknown: the bar stays empty and four spaces take the
    // place of the percentage, so the text keeps its column.
    auto fraction = -1.0;
    juce::String text;

    if (p.phase == InstallProgress::Phase::verifying)
    {
        fraction = 1.0;
        text = pageText (lang, "verifying");
    }
    else if (p.total > 0)
    {
        // The limit keeps the count of marks within the bar even if more bytes arrive than
        // announced.
        fraction = juce::jlimit (0.0, 1.0, (double) p.received / (double) p.total);
        text = pageText (lang, "downloading", { sizeText (lang, p.received), sizeText (lang, p.total) });
    }
    else
    {
        // Before the answer, or without an announced length: the bytes alone.
        text = sizeText (lang, p.received);
    }

    const int width = 20;
    // A quarter received gives 5 marks, 15 dashes and " 25%".
    auto filled = fraction < 0 ? 0 : juce::roundToInt (fraction * width);
    auto bar = "[" + juce::String::repeatedString ("#", filled) + juce::String::repeatedString ("-", width - filled) + "]";
    auto percent = fraction < 0 ? juce::String ("    ") : juce::String (juce::roundToInt (fraction * 100)).paddedLeft (' ', 3) + "%";
    auto line = name.paddedRight (' ', 16) + " " + bar + " " + percent + "  " + text;

    // Never wider than the terminal, or the line could not be drawn again in place.
    return line.substring (0, columns - 1);
}

void ProgressLines::drawBar (const InstallProgress& p)
{
    auto row = itemRows.find (p.index);

    if (row == itemRows.end())
    {
        // The cursor rests below the last bar, so a new item takes the next row, counted from 0.
        itemRows[p.index] = rows++;
        write (barLine (p) + "\n");
        return;
    }

    // Up to the item's own line, draw it again, and back below the last line.
    auto up = juce::String (rows - row->second);
    // With three rows written, the bar on row 1 is 2 lines up. The K sequence wipes what is left
    // of a longer earlier text.
    write ("\x1b[" + up + "A\r" + barLine (p) + "\x1b[K\x1b[" + up + "B\r");
}

void ProgressLines::report (const InstallProgress& p)
{
    // One lock covers the maps and the writing, so cursor movements of two reports cannot mix.
    std::lock_guard<std::mutex> guard (lock);

    if (p.phase == InstallProgress::Phase::authorizing || p.phase == InstallProgress::Phase::installing)
    {
        if (jobPhase == p.phase)
            return;

        jobPhase = p.phase;

        if (p.phase == InstallProgress::Phase::authorizing || installs)
            write ((p.phase == InstallProgress::Phase::authorizing ? pageText (lang, "authorizing")
                                                                   : pageCount (lang, "jobInstalling", p.count)) + "\n");

        // The system's prompt writes on the terminal too, in lines not counted
        // here: the bars start again below it, never drawn over it.
        itemRows.clear();
        rows = 0;

        if (p.phase == InstallProgress::Phase::installing)
        {
            // Only the latest report of each item was kept, and the map gives them back in item
            // order.
            auto held = std::move (heldBack);
            heldBack.clear();

            for (auto& entry : held)
                drawBar (entry.second);
        }

        return;
    }

    auto known = itemPhases.find (p.index);
    const auto newStep = known == itemPhases.end() || known->second != p.phase;
    itemPhases[p.index] = p.phase;

    if (terminal)
    {
        // While the prompt waits for a password, nothing is drawn across it.
        if (jobPhase == InstallProgress::Phase::authorizing)
            heldBack[p.index] = p;
        else
            drawBar (p);

        return;
    }

    // Without a terminal, reports that only bring more bytes are dropped.
    if (! newStep)
        return;

    // The index counts from 0, so the first of three items reads as 1 and 3.
    if (p.phase == InstallProgress::Phase::downloading)
        write (pageText (lang, "jobDownloading", { juce::String (p.index + 1), juce::String (p.count) })
               + ": " + displayName (p.plugin) + "\n");
    else
        write (displayName (p.plugin) + ": " + pageText (lang, "verifying") + "\n");
}
