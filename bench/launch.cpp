// Starts a program the way a user does and measures it from outside.
//
//   seqbench_launch startup PROGRAM [ARGS...]
//       Runs PROGRAM with SEQ_BENCH_EXIT_ON_PAINT=1 and prints
//       "startup_ms=<process start to first painted frame> maxrss_kb=<peak RSS>".
//   seqbench_launch idle SECONDS PROGRAM [ARGS...]
//       Runs PROGRAM, lets it settle for 3 s, then prints the CPU time all
//       its threads used over SECONDS and how often they woke up:
//       "idle_cpu_ms=<ms> wakeups=<n> threads=<name:wakeups,...>".
//
// In both, COM1 of the program is a fresh pseudo-terminal (the port opens as
// it would on a real line, and nothing answers), COM2..COM8 name nothing.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <pty.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

// Launches a child program under controlled conditions and reports how fast it starts or how much
// it does when idle. main picks one of two modes; both open a pseudo-terminal, put its path in the
// environment and only then fork, because the child inherits the environment as it stands at that
// moment. Startup reads the child's output through a pipe and subtracts its own steady-clock
// reading from the time the child printed. Idle reads the per-thread counters in /proc twice and
// prints the differences.
long long SteadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Both descriptors stay open until this process ends: closing the controller would hang up the
// terminal and make path useless to the child.
struct Line {
    int controller = -1;
    int device = -1;
    std::string path;
};

Line OpenLine()
{
    Line l;
    char name[256] = {};
    if (::openpty(&l.controller, &l.device, name, nullptr, nullptr) != 0) {
        std::perror("openpty");
        std::exit(2);
    }
    // Raw mode turns off echo and line editing, so bytes the program sends are not echoed back to
    // it as if something had answered.
    termios t{};
    ::tcgetattr(l.device, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(l.device, TCSANOW, &t);
    l.path = name;
    return l;
}

void SetPorts(const Line& line)
{
    ::setenv("SEQ_COM1", line.path.c_str(), 1);
    for (int n = 2; n <= 8; ++n)
        ::setenv(("SEQ_COM" + std::to_string(n)).c_str(), "/nonexistent/seqbench-port", 1);
}

pid_t Spawn(char** argv, int stdoutFd)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (stdoutFd >= 0) {
            ::dup2(stdoutFd, STDOUT_FILENO);
        }
        ::execvp(argv[0], argv);
        // Reached only when execvp failed. _exit skips the stdio flushing and exit handlers copied
        // from the parent; Startup then sees status 127 and reports no first paint.
        std::perror(argv[0]);
        ::_exit(127);
    }
    return pid;
}

int Startup(char** argv)
{
    const Line line = OpenLine();
    SetPorts(line);
    ::setenv("SEQ_BENCH_EXIT_ON_PAINT", "1", 1);
    int out[2];
    if (::pipe(out) != 0)
        return 2;
    // Taken before the fork, so process creation and loading count towards the startup time.
    const long long start = SteadyNs();
    const pid_t pid = Spawn(argv, out[1]);
    ::close(out[1]);

    std::string text;
    char buf[256];
    ssize_t n;
    // Runs until end of file, which needs every write end closed, hence the parent's close above.
    // Draining before wait4 also keeps a talkative child from blocking on a full pipe.
    while ((n = ::read(out[0], buf, sizeof buf)) > 0)
        text.append(buf, size_t(n));
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);

    const std::string key = "first-paint-ns ";
    const auto at = text.find(key);
    if (at == std::string::npos || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s: no first paint reported (status %d)\n", argv[0], status);
        return 1;
    }
    // The child's number must come from the same monotonic clock as start. With start 1000000000
    // and painted 1250000000 the result is 250.00 ms.
    const long long painted = std::atoll(text.c_str() + at + key.size());
    std::printf("startup_ms=%.2f maxrss_kb=%ld\n", double(painted - start) / 1e6, usage.ru_maxrss);
    return 0;
}

// Counters run from the thread's creation, so only the difference between two samples describes a
// period.
struct ThreadSample {
    std::string name;
    long long cpuNs = 0;
    long long switches = 0;  // voluntary: each one is a sleep the thread later woke from
};

// Reads in chunks to end of file, since /proc files report no useful size. A file that cannot be
// opened gives an empty string, which atoll later turns into 0.
std::string ReadFile(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f)
        return {};
    std::string s;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        s.append(buf, n);
    std::fclose(f);
    return s;
}

std::map<int, ThreadSample> Sample(pid_t pid)
{
    std::map<int, ThreadSample> threads;
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR* d = ::opendir(dir.c_str());
    if (!d)
        return threads;
    while (dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        const std::string base = dir + "/" + e->d_name;
        ThreadSample s;
        s.name = ReadFile(base + "/comm");
        // The name goes into a space-separated output line, so its newline is dropped and spaces
        // become underscores.
        s.name.erase(std::remove(s.name.begin(), s.name.end(), '\n'), s.name.end());
        std::replace(s.name.begin(), s.name.end(), ' ', '_');
        // The first field of schedstat is the time spent on the CPU in nanoseconds; atoll stops at
        // the space after it.
        s.cpuNs = std::atoll(ReadFile(base + "/schedstat").c_str());
        const std::string status = ReadFile(base + "/status");
        const auto at = status.find("voluntary_ctxt_switches:");
        // The same text also ends "nonvoluntary_ctxt_switches:", so a match counts only at the
        // start of a line.
        if (at != std::string::npos && (at == 0 || status[at - 1] == '\n'))
            s.switches = std::atoll(status.c_str() + at + std::strlen("voluntary_ctxt_switches:"));
        threads[std::atoi(e->d_name)] = s;
    }
    ::closedir(d);
    return threads;
}

int Idle(double seconds, char** argv)
{
    const Line line = OpenLine();
    SetPorts(line);
    ::unsetenv("SEQ_BENCH_EXIT_ON_PAINT");
    const int devnull = ::open("/dev/null", O_WRONLY);
    const pid_t pid = Spawn(argv, devnull);
    std::this_thread::sleep_for(std::chrono::seconds(3));

    // Both samples are taken before SIGTERM, so the work of shutting down stays out of the
    // figures.
    const auto before = Sample(pid);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const auto after = Sample(pid);

    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);

    long long cpuNs = 0;
    long long wakeups = 0;
    std::string perThread;
    for (const auto& [tid, a] : after) {
        const auto b = before.find(tid);
        // A thread missing from the first sample started within the window and counts from 0.
        // Switches going from 40 to 52 give 12 wakeups; a new thread with 5 gives 5.
        const long long cpu = a.cpuNs - (b == before.end() ? 0 : b->second.cpuNs);
        const long long woke = a.switches - (b == before.end() ? 0 : b->second.switches);
        cpuNs += cpu;
        wakeups += woke;
        if (woke > 0 || cpu > 0) {
            if (!perThread.empty())
                perThread += ',';
            perThread += a.name + ":" + std::to_string(woke);
        }
    }
    std::printf("idle_cpu_ms=%.3f wakeups=%lld threads=%s\n", double(cpuNs) / 1e6, wakeups,
                perThread.empty() ? "-" : perThread.c_str());
    return 0;
}

}  // namespace

int main(int argc, char* argv[])
{
    // argv ends in a null pointer, so the tail passed on is already a valid argument list for
    // execvp.
    if (argc >= 3 && std::strcmp(argv[1], "startup") == 0)
        return Startup(argv + 2);
    if (argc >= 4 && std::strcmp(argv[1], "idle") == 0)
        return Idle(std::atof(argv[2]), argv + 3);
    std::fprintf(stderr, "usage: %s startup PROGRAM [ARGS...] | idle SECONDS PROGRAM [ARGS...]\n", argv[0]);
    return 2;
}
