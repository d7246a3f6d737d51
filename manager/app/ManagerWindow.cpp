#include "ManagerWindow.h"
#include "ManagerView.h"
#include "WindowSize.h"
#include "platform/Platform.h"


static const juce::Colour backgroundColour (0xff0f0f10);

static std::optional<juce::Rectangle<int>> primaryUserArea()
{
    if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        return display->userArea;

    return std::nullopt;
}

ManagerWindow::ManagerWindow()
    : DocumentWindow ("Kestrune Access", backgroundColour,
                      DocumentWindow::minimiseButton | DocumentWindow::closeButton, false)
{
    // The window reaches the desktop only once it has its title bar, content, size
    // and place: switching the title bar of a window already on the desktop makes
    // JUCE show it at once, as a small empty square in the corner.
    setUsingNativeTitleBar (true);

    auto view = std::make_unique<ManagerView>();
    auto size = viewSizeForUserArea (primaryUserArea());
    view->setSize (size.getWidth(), size.getHeight());
    setContentOwned (view.release(), true);

    setResizable (false, false);
    centreWithSize (getWidth(), getHeight());

    addToDesktop();
    setIcon (windowIcon());

    if (auto* peer = getPeer())
        platform::setWindowGround (peer->getNativeHandle(), backgroundColour.getARGB());

    setVisible (true);
}

void ManagerWindow::closeButtonPressed()
{
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}

void ManagerWindow::comeToFront()
{
    if (isMinimised())
        setMinimised (false);

    setVisible (true);
    toFront (true);
}
