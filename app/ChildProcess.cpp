/*
 * Runs a program as a child with stdin and stdout on /dev/null and its stderr going into a pipe
 * that this object reads. wait drains that pipe to end of file, learns how the child ended, and
 * reaps it. stop sends SIGKILL. The destructor kills and reaps a child that wait has not reaped.
 * The reaping_ mutex puts each kill and the reap in turn, so a kill is never sent to a pid that
 * has already been reaped.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace app {

namespace {

// Copies this process's environment, dropping every entry a change names, then appends the changes
// that carry a value. A change with no value removes the variable: {"LANG", nullopt} leaves LANG
// unset.
std::vector<std::string> changedEnvironment(
    const std::vector<ChildProcess::EnvironmentChange>& changes) {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        bool changed = false;
        for (const auto& change : changes)
            changed = changed || text.compare(0, change.first.size() + 1, change.first + "=") == 0;
        if (!changed) entries.push_back(text);
    }
    for (const auto& [name, value] : changes)
        if (value) entries.push_back(name + "=" + *value);
    return entries;
}

// The pointers refer into `texts`, which must outlive and not be changed while they are in use.
// The trailing null ends the argv and envp lists.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> list;
    for (std::string& text : texts) list.push_back(text.data());
    list.push_back(nullptr);
    return list;
}

// The spawn's file actions and attributes, released however the start ends.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
};

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                           const std::vector<EnvironmentChange>& environment) {
    int pipeEnds[2];
    // Both ends are close-on-exec, so no child inherits the read end. dup2 in the child clears
    // that flag on the stderr copy only.
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
        throw std::runtime_error(program + ": " + std::strerror(errno));
    errorOutput_ = pipeEnds[0];

    SpawnSetup setup;
    posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&setup.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&setup.actions, pipeEnds[1], STDERR_FILENO);
    // The child starts with every signal at its default and none blocked,
    // whatever this process does with them.
    sigset_t none;
    sigset_t defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int s : {SIGINT, SIGTERM, SIGPIPE, SIGHUP}) sigaddset(&defaults, s);
    posix_spawnattr_setsigmask(&setup.attributes, &none);
    posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
    posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    // argv[0] is the program as given.
    std::vector<std::string> argumentTexts{program};
    argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
    std::vector<std::string> environmentTexts = changedEnvironment(environment);
    std::vector<char*> argv = pointers(argumentTexts);
    std::vector<char*> envp = pointers(environmentTexts);
    const int failed = ::posix_spawnp(&pid_, program.c_str(), &setup.actions, &setup.attributes,
                                      argv.data(), envp.data());
    ::close(pipeEnds[1]);
    if (failed != 0) {
        ::close(errorOutput_);
        // posix_spawnp returns its error number instead of setting errno.
        throw std::runtime_error(program + ": " + std::strerror(failed));
    }
}

ChildProcess::~ChildProcess() {
    // Not reaped means wait was not called or did not finish. The child is killed, its pipe
    // closed, and it is reaped here, with waits interrupted by a signal retried.
    if (!reaped_) {
        stop();
        ::close(errorOutput_);
        errorOutput_ = -1;
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (errorOutput_ >= 0) ::close(errorOutput_);
}

ChildProcess::Ending ChildProcess::wait() {
    Ending ending;
    char buffer[4096];
    // Reads until end of file, retrying reads interrupted by a signal; any other read error stops
    // the reading.
    for (;;) {
        const ssize_t n = ::read(errorOutput_, buffer, sizeof buffer);
        if (n > 0) {
            ending.errorOutput.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    // Learn how it ended while the pid is still ours, then give it back.
    siginfo_t info{};
    // WNOWAIT leaves the child unreaped, so its pid cannot be reused while stop may still target
    // it.
    while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) < 0 &&
           errno == EINTR) {
    }
    {
        std::lock_guard<std::mutex> lock(reaping_);
        int status = 0;
        // Reaping under the lock, and setting reaped_ in the same step, means stop either kills
        // the still-unreaped child or sends nothing.
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        reaped_ = true;
    }
    // For an exit, si_status is the exit code. For a kill or a dump, it is the signal number.
    if (info.si_code == CLD_EXITED)
        ending.exitCode = info.si_status;
    else
        ending.signal = info.si_status;
    return ending;
}

void ChildProcess::stop() noexcept {
    std::lock_guard<std::mutex> lock(reaping_);
    if (!reaped_) ::kill(pid_, SIGKILL);
}

}  // namespace app
