/*
 * Words and draws the message that stands in for the page when its engine cannot go on. The text
 * is chosen once, in the constructor, and serves both the screen reader and paint, so the two
 * cannot differ; a later change of language does not reach a notice already built.
 */
#include "WebViewFailureNotice.h"

// The WebView2 cases come first, so the last two returns serve the other engine only. Just the
// exact code "pt" gives Portuguese; "pt-BR" would give English.
WebViewFailureText webViewFailureText (const juce::String& language, bool webView2)
{
    if (webView2 && language == "pt")
        return { juce::String::fromUTF8 ("A p\xc3\xa1gina parou de funcionar"),
                 juce::String::fromUTF8 ("O Microsoft Edge WebView2 Runtime parou v\xc3\xa1rias vezes seguidas. Abra o Kestrune Access de novo; "
                                         "se continuar, repare ou reinstale o runtime (developer.microsoft.com/microsoft-edge/webview2). "
                                         "Enquanto isso, a linha de comando funciona: kestrune-access --help.") };

    if (webView2)
        return { "The page stopped working",
                 "The Microsoft Edge WebView2 Runtime stopped several times in a row. Open Kestrune Access again; "
                 "if it keeps happening, repair or reinstall the runtime (developer.microsoft.com/microsoft-edge/webview2). "
                 "The command line works meanwhile: kestrune-access --help." };

    // A hex escape takes in every hex digit after it, so the literals are split before "deo" and
    // "ficos": joined, their first letters would be read as part of the escape.
    if (language == "pt")
        return { juce::String::fromUTF8 ("N\xc3\xa3o foi poss\xc3\xadvel mostrar a janela"),
                 juce::String::fromUTF8 ("O navegador embutido n\xc3\xa3o conseguiu desenhar a p\xc3\xa1gina com a placa de v\xc3\xad" "deo deste computador. "
                                         "Instale os drivers gr\xc3\xa1" "ficos do sistema (OpenGL e EGL do Mesa) e abra o Kestrune Access novamente.") };

    return { "The window could not be shown",
             "The built-in browser could not draw the page with this computer's graphics. "
             "Install the system's graphics drivers (Mesa's OpenGL and EGL) and open Kestrune Access again." };
}

WebViewFailureNotice::WebViewFailureNotice (const juce::String& language, bool webView2)
    : text (webViewFailureText (language, webView2))
{
    // Clicks pass through the notice to whatever lies beneath it.
    setInterceptsMouseClicks (false, false);

    // What a screen reader reads of the window once the page has gone.
    setTitle (text.title);
    setDescription (text.detail);
}

void WebViewFailureNotice::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff0f0f10));

    // At a width of 768 the box is min(640, 688) = 640 wide; below 720 it narrows, keeping 40
    // pixels free on each side.
    auto area = getLocalBounds().withSizeKeepingCentre (juce::jmin (640, getWidth() - 80), 200);

    g.setColour (juce::Colour (0xffede7dc));
    g.setFont (juce::FontOptions (28.0f, juce::Font::bold));
    // Cuts the title's 48 pixels off the box, which leaves 152 for the detail.
    g.drawFittedText (text.title, area.removeFromTop (48), juce::Justification::centred, 1);

    g.setColour (juce::Colour (0xffa6a6ac));
    g.setFont (juce::FontOptions (18.0f));
    g.drawFittedText (text.detail, area, juce::Justification::centredTop, 5);
}
