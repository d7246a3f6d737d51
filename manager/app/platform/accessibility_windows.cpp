#include "Platform.h"

#include <juce_graphics/juce_graphics.h>

// On Windows JUCE offers the window to UI Automation itself; there is no bus to join.
namespace platform
{
    struct AccessibleWindow::Impl {};

    AccessibleWindow::AccessibleWindow (const juce::String&, const juce::String&) {}
    AccessibleWindow::~AccessibleWindow() = default;

    void AccessibleWindow::embed (const juce::String&) {}
    void AccessibleWindow::setActive (bool) {}
    void AccessibleWindow::setBounds (juce::Rectangle<int>) {}

    // Narrator follows the page's own live regions inside the web view.
    void AccessibleWindow::announce (const juce::String&) {}

    juce::String embeddedAccessibleId (unsigned long) { return {}; }
}
