#include "ManagerWindow.h"
#include "IconData.h"

juce::Image windowIcon()
{
    return juce::ImageCache::getFromMemory (IconData::icon256_png, IconData::icon256_pngSize);
}
