#include "ManagerWindow.h"
#include "WindowContent.h"
#include "WindowSize.h"
#include "platform/Platform.h"


static const juce::Colour backgroundColour (0xff0f0f10);

// The smallest view the size rule gives.
static const juce::Rectangle<int> minimumViewSize { 768, 457 };

static std::optional<juce::Rectangle<int>> primaryUserArea()
{
    if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        return display->userArea;

    return std::nullopt;
}

ManagerWindow::ManagerWindow()
    : DocumentWindow ("Kestrune Access", backgroundColour,
                      DocumentWindow::allButtons, false)
{
    // The window reaches the desktop only once it has its title bar, content, size
    // and place: switching the title bar of a window already on the desktop makes
    // JUCE show it at once, as a small empty square in the corner.
    setUsingNativeTitleBar (true);

    auto view = makeWindowContent ([this] (const juce::String& id) { accessible.embed (id); });
    auto size = viewSizeForUserArea (primaryUserArea());
    view->setSize (size.getWidth(), size.getHeight());
    setContentOwned (view.release(), true);

    // It opens at the size the rule gives and may be resized or maximised: on a
    // small screen the page scrolls instead of shrinking, so more room helps.
    setResizable (true, false);
    setResizeLimits (minimumViewSize.getWidth(), minimumViewSize.getHeight(), 16384, 16384);
    centreWithSize (getWidth(), getHeight());

    // The keyboard focus goes on to the web view whenever the window gets it.
    setWantsKeyboardFocus (false);

    addToDesktop();

    // Icons and ground before the first map: docks and window lists read the
    // icon when the window appears.
    if (auto* peer = getPeer())
    {
        const auto icons = windowIcons();
        peer->setIcon (icons[2]);   // also the old WM_HINTS icon
        platform::setWindowIcons (peer->getNativeHandle(), icons);
        platform::setWindowGround (peer->getNativeHandle(), backgroundColour.getARGB());
    }

    setVisible (true);
}

void ManagerWindow::closeButtonPressed()
{
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}

int ManagerWindow::getDesktopWindowStyleFlags() const
{
    // JUCE on Linux leaves a window with the system's title bar fixed in size
    // (to the window manager) even when it is resizable.
    return DocumentWindow::getDesktopWindowStyleFlags() | (isResizable() ? juce::ComponentPeer::windowIsResizable : 0);
}

void ManagerWindow::activeWindowStatusChanged()
{
    DocumentWindow::activeWindowStatusChanged();
    accessible.setActive (isActiveWindow());
}

void ManagerWindow::moved()
{
    DocumentWindow::moved();
    accessible.setBounds (getScreenBounds());
}

void ManagerWindow::resized()
{
    DocumentWindow::resized();
    accessible.setBounds (getScreenBounds());
}

void ManagerWindow::comeToFront()
{
    if (isMinimised())
        setMinimised (false);

    setVisible (true);
    toFront (true);
}
