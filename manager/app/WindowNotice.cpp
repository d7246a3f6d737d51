/*
 * Provides a plain component to show where the page cannot be, with one of two messages in one of
 * two languages. The constructor settles the wording and hands it to the screen reader; paint only
 * draws the stored strings, so what is seen and what is read out stay the same.
 */
#include "WindowNotice.h"
#include "install/Folders.h"
#include "services/Config.h"

// The window's notice: where the web view's engine is missing, that it is and
// where to get it; in an edition built without a web view, that the window is
// not ready and that the command line does all the work.
namespace
{
    class WindowNotice final : public juce::Component
    {
    public:
        explicit WindowNotice (bool engineMissing)
        {
            // The caller passes no folder record, so one is made here just to read the language.
            // Any choice but "pt" gives English.
            auto portuguese = languageChoice (makeFolders()) == "pt";

            if (engineMissing)
            {
                // Never an older engine in its place: the page needs this one.
                title = portuguese ? juce::String::fromUTF8 ("Falta o Microsoft Edge WebView2 Runtime")
                                   : juce::String ("The Microsoft Edge WebView2 Runtime is missing");
                detail = portuguese ? juce::String::fromUTF8 ("A janela do Kestrune Access funciona nele. Obtenha o runtime Evergreen em "
                                                              "developer.microsoft.com/microsoft-edge/webview2 e abra o Kestrune Access de novo. "
                                                              "Enquanto isso, a linha de comando funciona: kestrune-access --help.")
                                    : juce::String ("The window of Kestrune Access runs in it. Get the Evergreen runtime from "
                                                    "developer.microsoft.com/microsoft-edge/webview2 and open Kestrune Access again. "
                                                    "The command line works meanwhile: kestrune-access --help.");
            }
            else
            {
                // The accents are UTF-8 bytes written as escapes, which fromUTF8 decodes; the
                // plain juce::String constructor is meant for ASCII text only.
                title = portuguese ? juce::String::fromUTF8 ("A janela ainda n\xc3\xa3o est\xc3\xa1 pronta nesta edi\xc3\xa7\xc3\xa3o")
                                   : juce::String ("The window is not ready in this edition yet");
                detail = portuguese ? juce::String::fromUTF8 ("Use a linha de comando: kestrune-access signin, kestrune-access list, "
                                                              "kestrune-access install --all (kestrune-access --help mostra o resto).")
                                    : juce::String ("Use the command line: kestrune-access signin, kestrune-access list, "
                                                    "kestrune-access install --all (kestrune-access --help tells the rest).");
            }

            // Painted text means nothing to a screen reader, so the same strings go to the
            // accessibility title and description. This must come after the branches above have
            // filled them.
            setTitle (title);
            setDescription (detail);
        }

        void paint (juce::Graphics& g) override
        {
            g.fillAll (juce::Colour (0xff0f0f10));

            // The height stays 200 while the width follows the component: 1000 wide gives a box of
            // 640, 600 wide gives 520.
            auto area = getLocalBounds().withSizeKeepingCentre (juce::jmin (640, getWidth() - 80), 200);

            g.setColour (juce::Colour (0xffede7dc));
            g.setFont (juce::FontOptions (26.0f, juce::Font::bold));
            // The title may take two lines within its 48 pixels. Taking that strip off first moves
            // the top of the box down, so the detail starts below it.
            g.drawFittedText (title, area.removeFromTop (48), juce::Justification::centred, 2);

            g.setColour (juce::Colour (0xffa6a6ac));
            g.setFont (juce::FontOptions (18.0f));
            g.drawFittedText (detail, area, juce::Justification::centredTop, 5);
        }

    private:
        // Set in the constructor and left alone afterwards, so each repaint draws the same words.
        juce::String title, detail;
    };
}

// The class is private to this file, so the caller gets and owns it as a plain component.
std::unique_ptr<juce::Component> makeWindowNotice (bool engineMissing)
{
    return std::make_unique<WindowNotice> (engineMissing);
}
