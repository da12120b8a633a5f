// Syncs shared between the jobs of one run: a file system's cache flush costs
// the same for one new file as for a hundred, so the jobs that wait for one
// at the same time share it (a group commit).
#pragma once

#include <functional>
#include <string>

namespace tarvik_convert {

// Runs `sync` (0 or an errno) so that it begins after this call, or waits for
// another caller's run of the same `key` that began after this call: either
// covers everything done before the call. Returns the result of the first
// such run. Runs of one key never overlap.
int SyncBegunAfterNow(const std::string &key, const std::function<int()> &sync);

}  // namespace tarvik_convert
