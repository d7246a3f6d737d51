#pragma once

#include "Folders.h"

/** Run by the helper before it clears the trash: puts back every backup whose
    bundle is missing from the install folder (a run that died between moving the
    old bundle aside and moving the new one in), keeps the version a swap
    displaced and did not keep yet, removes half-made copies beside
    the installed bundles and run folders that a dead run left behind. Backups
    are only ever deleted under a run folder's name, so every one found in the
    trash is whole. */
void recoverInterruptedRuns (const Folders& folders);

/** Deletes the trash with every backup in it: renamed to a run folder's name
    first, so that a run that dies half-way leaves no partial backup behind. */
void emptyTrash (const Folders& folders);
