/*
 * Loads the four linked images through JUCE's image cache, smallest first. Callers pick by index,
 * so the order must stay: index 2 is the 48-pixel icon.
 */
#include "ManagerWindow.h"
#include "IconData.h"

juce::Array<juce::Image> windowIcons()
{
    return { juce::ImageCache::getFromMemory (IconData::icon16_png, IconData::icon16_pngSize),
             juce::ImageCache::getFromMemory (IconData::icon32_png, IconData::icon32_pngSize),
             juce::ImageCache::getFromMemory (IconData::icon48_png, IconData::icon48_pngSize),
             juce::ImageCache::getFromMemory (IconData::icon256_png, IconData::icon256_pngSize) };
}
