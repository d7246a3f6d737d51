#pragma once

#include "InstallJob.h"

/** Archives a job downloaded and verified but could not hand over, because the
    administrator's prompt refused it (a wrong password, a dismissed prompt, no
    prompt at all), wait in the person's "downloads/verified" folder for the
    retry, so that it downloads nothing again. They are checked against their
    digest and the publisher's signature again when taken; what the next job
    does not take goes when it ends. */

/** Keeps the job's verified archives, each with the digest, version and
    signature it was verified against. */
void keepVerifiedDownloads (const Folders& folders, const std::vector<JobItem>& verified);

/** Moves a kept archive of this item, when there is one and it still matches
    its digest and carries the publisher's signature for this plugin, into the
    job's own folder; fills the item as a download would. */
bool takeVerifiedDownload (const Folders& folders, const InstallItem& item, const juce::File& downloads, JobItem& result);

/** Removes what no job took. */
void forgetVerifiedDownloads (const Folders& folders);

/** True for the job errors after which the archives are kept. */
bool keepsDownloadsAfter (const juce::String& jobError);
