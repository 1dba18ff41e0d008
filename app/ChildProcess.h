#pragma once

#include <sys/types.h>

#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace app {

// A program run without a shell, owned for its whole life: standard input and
// output on /dev/null, standard error kept for the error text. Destroying it
// while the child runs kills the child and waits for it, so none outlives its
// owner.
class ChildProcess {
public:
    // A name and its value, or nothing to leave the name out of the child's environment.
    using EnvironmentChange = std::pair<std::string, std::optional<std::string>>;

    // Starts program (looked up on PATH when it holds no "/") with the arguments
    // and this process's environment changed as given. Throws std::runtime_error
    // "program: reason" with the system's reason when it cannot start.
    ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                 const std::vector<EnvironmentChange>& environment = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    struct Ending {
        int exitCode = 0;         // when it exited
        int signal = 0;           // the signal that ended it, 0 when it exited
        std::string errorOutput;  // all it wrote to standard error
        bool succeeded() const { return signal == 0 && exitCode == 0; }
    };
    // Blocks until the child has ended, reading its standard error meanwhile.
    // Once only.
    Ending wait();

    // Kills the child if it has not ended yet; wait() then reports SIGKILL. May
    // be called from another thread while wait() blocks.
    void stop() noexcept;

private:
    pid_t pid_ = -1;
    int errorOutput_ = -1;  // the read end of the child's standard error
    std::mutex reaping_;    // stop() never signals a pid that wait() has given back
    bool reaped_ = false;
};

}  // namespace app
