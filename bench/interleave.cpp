// Start-up times of several commands measured side by side: one run of each
// per round, the order rotating from round to round, so that a machine shared
// with other work slows every command alike. Each command's time is the median
// of its rounds; its ratio is the median of its per-round ratios to the first
// command (the reference).
//   carrier_interleave ROUNDS WARMUP -- NAME [--fresh-cache] COMMAND [ARG...] -- NAME COMMAND [ARG...] ...
// Prints one tab-separated line per command: name, median milliseconds, ratio.
// Output of the commands is discarded; a run that fails stops everything.
// --fresh-cache runs that command with XDG_CACHE_HOME set to a new, empty folder each time
// (made before and removed after the timed run): a first start on a machine that has never
// run the package.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Command {
    std::string name;
    std::vector<std::string> argv;
    std::vector<double> ms;
    bool freshCache = false;
};

// A new empty folder for a first start's cache, or "" when none can be made.
std::string newCacheFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/interleave-cache.XXXXXX";
    return mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

void removeFolder(const std::string& folder) {
    const pid_t pid = fork();
    if (pid == 0) {
        execl("/bin/rm", "rm", "-rf", "--", folder.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    while (pid > 0 && waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Milliseconds from the spawn to the reaped exit, or a negative value on failure.
double timeOnce(const Command& c) {
    std::vector<char*> argv;
    for (const std::string& a : c.argv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> env;
    std::string cache;
    std::string setting;
    if (c.freshCache) {
        cache = newCacheFolder();
        if (cache.empty()) return -1;
        setting = "XDG_CACHE_HOME=" + cache;
        for (char** e = environ; *e != nullptr; ++e)
            if (std::strncmp(*e, "XDG_CACHE_HOME=", 15) != 0) env.push_back(*e);
        env.push_back(setting.data());
        env.push_back(nullptr);
    }
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int err =
        posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), c.freshCache ? env.data() : environ);
    posix_spawn_file_actions_destroy(&actions);
    if (err != 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    const auto end = std::chrono::steady_clock::now();
    if (!cache.empty()) removeFolder(cache);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return std::chrono::duration<double, std::milli>(end - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5 || std::string(argv[3]) != "--") {
        std::fprintf(stderr, "usage: %s ROUNDS WARMUP -- NAME [--fresh-cache] COMMAND [ARG...] [-- NAME COMMAND [ARG...]]...\n",
                     argv[0]);
        return 2;
    }
    const int rounds = std::atoi(argv[1]);
    const int warmup = std::atoi(argv[2]);
    std::vector<Command> commands;
    for (int i = 3; i < argc; ++i) {
        if (std::string(argv[i]) == "--") {
            commands.emplace_back();
        } else if (commands.back().name.empty()) {
            commands.back().name = argv[i];
        } else if (commands.back().argv.empty() && std::string(argv[i]) == "--fresh-cache") {
            commands.back().freshCache = true;
        } else {
            commands.back().argv.push_back(argv[i]);
        }
    }
    for (const Command& c : commands) {
        if (c.argv.empty() || rounds < 1) {
            std::fprintf(stderr, "every command needs a name and a program, and ROUNDS must be positive\n");
            return 2;
        }
    }
    const size_t n = commands.size();
    for (int round = -warmup; round < rounds; ++round) {
        const size_t first = static_cast<size_t>(round + warmup) % n;
        for (size_t k = 0; k < n; ++k) {
            Command& c = commands[(first + k) % n];
            const double ms = timeOnce(c);
            if (ms < 0) {
                std::fprintf(stderr, "%s failed (or could not start)\n", c.name.c_str());
                return 1;
            }
            if (round >= 0) c.ms.push_back(ms);
        }
    }
    for (Command& c : commands) {
        std::vector<double> ratios;
        for (int r = 0; r < rounds; ++r) ratios.push_back(c.ms[r] / commands[0].ms[r]);
        std::printf("%s\t%.2f\t%.4f\n", c.name.c_str(), median(c.ms), median(ratios));
    }
    return 0;
}
