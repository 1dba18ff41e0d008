/*
 * Tests app::ChildProcess, which starts a program with arguments and environment overrides. It is
 * checked on four things: what wait() reports about how the child ended (exit code, signal,
 * captured standard error), the std::runtime_error thrown when the program cannot be started,
 * stop() killing a child that another thread is waiting on, and the destructor killing a child
 * that was never waited for. The waiter thread in the third test is needed because wait() blocks
 * until the child ends.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <stdexcept>
#include <thread>

#include "app/ChildProcess.h"

namespace {

TEST(ChildProcessTest, KeepsStandardErrorAndTheExitStatusWithTheEnvironmentChanged) {
    ::setenv("LIR2ORBIT_CHILD_DROPPED", "still here", 1);
    // An override with no value removes the variable, so `${…-gone}` expands to "gone" even though
    // the parent set it just above. The set override shows up as "given". Standard output ("not
    // kept") is not part of errorOutput.
    app::ChildProcess child("sh",
                            {"-c",
                             "echo \"$LIR2ORBIT_CHILD_SET/${LIR2ORBIT_CHILD_DROPPED-gone}\" >&2; "
                             "echo not kept; exit 3"},
                            {{"LIR2ORBIT_CHILD_SET", "given"}, {"LIR2ORBIT_CHILD_DROPPED", {}}});
    const app::ChildProcess::Ending end = child.wait();
    ::unsetenv("LIR2ORBIT_CHILD_DROPPED");
    EXPECT_FALSE(end.succeeded());
    EXPECT_EQ(end.exitCode, 3);
    EXPECT_EQ(end.signal, 0);
    EXPECT_EQ(end.errorOutput, "given/gone\n");
}

TEST(ChildProcessTest, AProgramThatIsNotThereGivesTheSystemsReason) {
    try {
        app::ChildProcess child("lir2orbit-no-such-program", {});
        ADD_FAILURE() << "started a program that is not there";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "lir2orbit-no-such-program: No such file or directory");
    }
}

TEST(ChildProcessTest, StopAndTheDestructorEndAChildThatWouldRunOn) {
    {
        app::ChildProcess child("sleep", {"600"});
        app::ChildProcess::Ending end;
        // wait() runs on its own thread because it blocks until the child ends. stop() is then
        // called from this thread, and the ending reports SIGKILL with a zero exit.
        std::thread waiter([&] { end = child.wait(); });
        child.stop();
        waiter.join();
        EXPECT_EQ(end.signal, SIGKILL);
        EXPECT_FALSE(end.succeeded());
    }
    // Never waited for: the destructor kills it rather than leaving it running
    // (or blocking here for ten minutes).
    app::ChildProcess("sleep", {"600"});
}

}  // namespace
