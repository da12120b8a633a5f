#include "shared_sync.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>

namespace tarvik_convert {
namespace {

struct Lane {
    std::uint64_t begun = 0;     // runs started
    std::uint64_t finished = 0;  // the last run finished (they run one at a time)
    bool running = false;
    // run -> how many callers wait for it as their first, and its result.
    struct Wanted {
        int callers = 0;
        int result = 0;
    };
    std::map<std::uint64_t, Wanted> wanted;
};

std::mutex g_mutex;
std::condition_variable g_done;
std::map<std::string, Lane> g_lanes;

}  // namespace

int SyncBegunAfterNow(const std::string &key, const std::function<int()> &sync) {
    std::unique_lock<std::mutex> lock(g_mutex);
    Lane &lane = g_lanes[key];
    // A run under way may have begun before what the caller did: the next one.
    const std::uint64_t mine = lane.begun + 1;
    ++lane.wanted[mine].callers;
    while (lane.finished < mine) {
        if (lane.running) {
            g_done.wait(lock);
            continue;
        }
        lane.running = true;
        const std::uint64_t run = ++lane.begun;
        lock.unlock();
        const int result = sync();
        lock.lock();
        lane.running = false;
        lane.finished = run;
        if (const auto it = lane.wanted.find(run); it != lane.wanted.end()) it->second.result = result;
        g_done.notify_all();
    }
    const auto it = lane.wanted.find(mine);
    const int result = it->second.result;
    if (--it->second.callers == 0) lane.wanted.erase(it);
    return result;
}

}  // namespace tarvik_convert
