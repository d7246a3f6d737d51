#include "MakeFolder.h"

bool makeFolder (const juce::File& folder)
{
    if (folder.isDirectory())
        return true;

    auto parent = folder.getParentDirectory();

    if (parent == folder || ! makeFolder (parent))
        return false;

    // Made here, or by whoever came first between the look and the making.
    return folder.createDirectory().wasOk() || folder.isDirectory();
}
