/*
 * Starts a program with its stdin and stdout joined to two pipes and exchanges text with it.
 * Output collects in unread_, which read_some fills and both read_line and read_all take from, so
 * a line split over several reads is put together there. A pidfd turns the child's exit into
 * something poll can wait for, so waiting for output and for exit share one deadline loop. Both
 * wait_exit and kill reap the child and set pid_ to -1; whichever comes first leaves the other
 * nothing to do.
 */
#include "tests/support/child_process.h"

#include "tests/support/tool_path.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

extern char** environ;

namespace tarnel::test {
namespace {

struct Pipe {
    UniqueFd read_end;
    UniqueFd write_end;
};

Pipe make_pipe() {
    int ends[2];
    // Close-on-exec leaves the child only the copies made by dup_to. If it also inherited the
    // write end of its own stdin, it would never see end of input after close_input.
    if (::pipe2(ends, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe2");
    return {UniqueFd(ends[0]), UniqueFd(ends[1])};
}

// Owns a file-actions object for one spawn.
class SpawnActions {
public:
    SpawnActions() { posix_spawn_file_actions_init(&actions_); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;

    // The copy loses close-on-exec; the original still closes at exec.
    void dup_to(int fd, int target) { posix_spawn_file_actions_adddup2(&actions_, fd, target); }
    const posix_spawn_file_actions_t* get() const { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

// Rounds up, so 0.3 ms left polls for 1 ms instead of spinning on a zero timeout. A passed
// deadline gives 0; a wait beyond 60 s is cut into slices, which wait_readable repeats.
int milliseconds_until(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, Stderr stderr_to) {
    Pipe input = make_pipe();
    Pipe output = make_pipe();
    SpawnActions actions;
    actions.dup_to(input.read_end.get(), STDIN_FILENO);
    actions.dup_to(output.write_end.get(), STDOUT_FILENO);
    if (stderr_to == Stderr::captured) actions.dup_to(output.write_end.get(), STDERR_FILENO);

    const std::optional<std::string> program = tool_path(argv.at(0));
    if (!program)
        throw std::system_error(ENOENT, std::generic_category(),
                                "cannot start " + argv[0] + " (not on PATH, nor in /usr/local/sbin, /usr/sbin or /sbin)");
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    // posix_spawn returns its error number instead of setting errno.
    const int spawned = ::posix_spawn(&pid_, program->c_str(), actions.get(), nullptr, args.data(), environ);
    if (spawned != 0) {
        pid_ = -1;
        throw std::system_error(spawned, std::generic_category(), "cannot start " + argv[0]);
    }
    // A child not yet reaped keeps its pid, so this cannot name another process.
    // By number: glibc 2.36's <sys/pidfd.h> lacks C linkage for C++.
    exited_.reset(static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0)));
    if (!exited_) {
        const int error = errno;
        // A constructor that throws runs no destructor for the object, so the running child has to
        // be ended here; errno is saved first because the calls in kill may change it.
        kill();
        throw std::system_error(error, std::generic_category(), "pidfd_open");
    }
    // Only the parent's ends are kept. The child's ends close with the locals on return; a write
    // end left open here would keep from_child_ from ever reaching end of output.
    to_child_ = std::move(input.write_end);
    from_child_ = std::move(output.read_end);
}

ChildProcess::~ChildProcess() { kill(); }

bool ChildProcess::write_line(std::string_view line) {
    std::string bytes(line);
    bytes += '\n';
    std::string_view rest = bytes;
    // One write may take only part of the line, so the rest is sent again. With stdin already
    // closed the loop does not run, and the unsent bytes make the result false.
    while (!rest.empty() && to_child_) {
        // A pipe whose reader has gone gives EPIPE; the test ignores SIGPIPE for that.
        const ssize_t put = ::write(to_child_.get(), rest.data(), rest.size());
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) return false;
        rest.remove_prefix(static_cast<std::size_t>(put));
    }
    return rest.empty();
}

void ChildProcess::close_input() { to_child_.reset(); }

bool ChildProcess::wait_readable(int fd, Clock::time_point deadline) {
    for (;;) {
        pollfd ready{fd, POLLIN, 0};
        const int polled = ::poll(&ready, 1, milliseconds_until(deadline));
        // A hangup also counts, though only POLLIN is asked for: the end of output wakes the wait,
        // and the read that follows returns 0.
        if (polled > 0) return true;
        if (polled < 0 && errno != EINTR) return false;
        if (Clock::now() >= deadline) return false;
    }
}

bool ChildProcess::read_some() {
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(from_child_.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        // A read error is treated like the end of output.
        if (got <= 0) return false;
        unread_.append(buffer, static_cast<std::size_t>(got));
        return true;
    }
}

std::optional<std::string> ChildProcess::read_line(Clock::time_point deadline) {
    for (;;) {
        // Buffered text is served before any waiting, so a line that has already arrived is
        // returned even past the deadline. If one read brings "a\nb\n", this call returns "a" and
        // the next "b". A last piece without LF is not returned as a line but stays for read_all.
        if (const auto end = unread_.find('\n'); end != std::string::npos) {
            std::string line = unread_.substr(0, end);
            unread_.erase(0, end + 1);
            return line;
        }
        if (!from_child_ || !wait_readable(from_child_.get(), deadline)) return std::nullopt;
        if (!read_some()) {
            from_child_.reset();
            return std::nullopt;
        }
    }
}

std::optional<std::string> ChildProcess::read_all(Clock::time_point deadline) {
    while (from_child_) {
        // At the deadline the text read so far stays in unread_ for a later call.
        if (!wait_readable(from_child_.get(), deadline)) return std::nullopt;
        if (!read_some()) from_child_.reset();
    }
    return std::exchange(unread_, {});
}

std::optional<int> ChildProcess::wait_exit(Clock::time_point deadline) {
    if (pid_ < 0) return std::nullopt;
    if (!wait_readable(exited_.get(), deadline)) return std::nullopt;
    int status = 0;
    // The pidfd is readable, so the child has ended and this does not block.
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    exited_.reset();
    // A child killed by SIGKILL, signal 9, gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void ChildProcess::kill() {
    if (pid_ < 0) return;
    ::kill(pid_, SIGKILL);  // harmless once it has ended: it stays a zombie until reaped
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    exited_.reset();
}

// Both waits share one deadline, so the whole run is bounded by it. Stdin is closed first, so a
// command that reads it meets the end at once. On a timeout the partial output is replaced by the
// message, and the destructor of the local child kills what still runs.
CommandResult run_command(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    ChildProcess command(argv, ChildProcess::Stderr::captured);
    command.close_input();
    CommandResult result;
    result.output = command.read_all(deadline).value_or("(no end of output in time)");
    result.exit_code = command.wait_exit(deadline).value_or(-1);
    return result;
}

}  // namespace tarnel::test
