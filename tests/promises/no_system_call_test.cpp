// The library makes no system call during a call: the calls run in a child
// locked into seccomp strict mode, where anything but read, write and exit
// (files, environment, clocks, memory requests, threads, signals) kills the
// process with SIGKILL.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "call_plan.h"

namespace {

using namespace tarvik::promises;

// Enough rounds of the plan to pass 500 calls.
constexpr int Rounds = 3;

// A child that neither answers nor dies is a fault too; this only keeps the
// test from hanging on one and says nothing about speed.
constexpr int ChildPatienceMilliseconds = 120000;

#if defined(__SANITIZE_THREAD__)
constexpr bool ThreadSanitizerBuild = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool ThreadSanitizerBuild = true;
#else
constexpr bool ThreadSanitizerBuild = false;
#endif
#else
constexpr bool ThreadSanitizerBuild = false;
#endif

struct Verdict {
    std::uint32_t locked;
    std::uint32_t calls;
    std::uint32_t wrong;
};

// Only read, write and exit are left once strict mode is on; exit_group (what
// _exit and returning from main use) is not among them, hence the raw exit.
[[noreturn]] void LockedChild(const std::vector<PlannedCall> &plan, TransformFunction transform,
                              int verdictPipe) {
    Arena scratch{};
    Verdict verdict{0, 0, 0};
    if (prctl(PR_SET_SECCOMP, SECCOMP_MODE_STRICT) == 0) {
        verdict.locked = 1;
        verdict.wrong = RunCallPlan(plan, transform, Rounds, scratch);
        verdict.calls = static_cast<std::uint32_t>(plan.size() * Rounds);
    }
    const ssize_t written = write(verdictPipe, &verdict, sizeof verdict);
    syscall(SYS_exit, written == static_cast<ssize_t>(sizeof verdict) ? 0 : 3);
    for (;;) {
    }
}

// Loaded as a host would, with every symbol bound now, so that lazy binding
// in the dynamic loader cannot be mistaken for the library's own work.
class LoadedLibrary {
public:
    LoadedLibrary() : handle_(dlopen(TARVIK_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL)) {}
    ~LoadedLibrary() {
        if (handle_ != nullptr) {
            dlclose(handle_);
        }
    }
    LoadedLibrary(const LoadedLibrary &) = delete;
    LoadedLibrary &operator=(const LoadedLibrary &) = delete;

    TransformFunction Transform() const {
        return handle_ == nullptr
                   ? nullptr
                   : reinterpret_cast<TransformFunction>(dlsym(handle_, "TarvikCalTransform"));
    }

private:
    void *handle_;
};

TEST(NoSystemCall, CallsSurviveSeccompStrictMode) {
    if (ThreadSanitizerBuild) {
        // Its runtime starts a thread of its own in a forked child, which
        // strict mode (a per-thread lock) neither covers nor lets end.
        GTEST_SKIP() << "not meaningful under ThreadSanitizer";
    }
    const LoadedLibrary library;
    const TransformFunction transform = library.Transform();
    ASSERT_NE(transform, nullptr) << "cannot load " << TARVIK_LIBRARY_PATH << ": " << dlerror();
    const std::vector<PlannedCall> plan = BuildCallPlan(20261223);
    ASSERT_GE(plan.size() * Rounds, 500u);

    int fds[2];
    ASSERT_EQ(pipe(fds), 0) << std::strerror(errno);
    const pid_t child = fork();
    ASSERT_GE(child, 0) << std::strerror(errno);
    if (child == 0) {
        close(fds[0]);
        LockedChild(plan, transform, fds[1]);
    }
    close(fds[1]);
    Verdict verdict{};
    pollfd answer{fds[0], POLLIN, 0};
    if (poll(&answer, 1, ChildPatienceMilliseconds) != 1) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        close(fds[0]);
        FAIL() << "the child neither answered nor ended";
    }
    const ssize_t got = read(fds[0], &verdict, sizeof verdict);
    close(fds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child) << std::strerror(errno);

    ASSERT_FALSE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the child was killed in seccomp strict mode: a call made a system call";
    ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << WTERMSIG(status);
    ASSERT_EQ(WEXITSTATUS(status), 0);
    ASSERT_EQ(got, static_cast<ssize_t>(sizeof verdict));
    ASSERT_EQ(verdict.locked, 1u) << "prctl(PR_SET_SECCOMP, SECCOMP_MODE_STRICT) failed";
    EXPECT_EQ(verdict.calls, plan.size() * Rounds);
    EXPECT_EQ(verdict.wrong, 0u) << "calls under seccomp gave wrong status or memory";
}

// The same plan outside the sandbox, so a wrong result is told apart from a
// system call.
TEST(NoSystemCall, PlanPassesWithoutTheSandbox) {
    const LoadedLibrary library;
    const TransformFunction transform = library.Transform();
    ASSERT_NE(transform, nullptr);
    const std::vector<PlannedCall> plan = BuildCallPlan(20261223);
    Arena scratch{};
    for (std::size_t i = 0; i < plan.size(); ++i) {
        const PlannedCall &call = plan[i];
        EXPECT_TRUE(RunPlannedCall(call, transform, scratch))
            << "call " << i << ": count " << call.count << ", " << call.from << " -> " << call.to
            << ", condition " << call.condition << ", result offset " << call.resultOffset;
    }
}

}  // namespace
