#pragma once

#include "Folders.h"

/** Run by the helper before it clears the trash: puts back every backup whose
    bundle is missing from the install folder (a run that died between moving the
    old bundle aside and moving the new one in), removes half-made copies beside
    the installed bundles and run folders that a dead run left behind. */
void recoverInterruptedRuns (const Folders& folders);
