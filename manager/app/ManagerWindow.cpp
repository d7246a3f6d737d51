#include "ManagerWindow.h"
#include "ManagerView.h"
#include "WindowSize.h"


static const juce::Colour backgroundColour (0xff0f0f10);

static std::optional<juce::Rectangle<int>> primaryUserArea()
{
    if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        return display->userArea;

    return std::nullopt;
}

ManagerWindow::ManagerWindow()
    : DocumentWindow ("Kestrune Access", backgroundColour,
                      DocumentWindow::minimiseButton | DocumentWindow::closeButton, true)
{
    setUsingNativeTitleBar (true);

    auto view = std::make_unique<ManagerView>();
    auto size = viewSizeForUserArea (primaryUserArea());
    view->setSize (size.getWidth(), size.getHeight());
    setContentOwned (view.release(), true);

    setResizable (false, false);
    centreWithSize (getWidth(), getHeight());

    setIcon (windowIcon());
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
