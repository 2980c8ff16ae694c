// What a user waits for: whole quarlen-cli processes, and the first action in a freshly started
// window (quarlen_first_click), each run a new process. The manual time of a run is the process's
// wall time (for a window, the action until its picture was painted); the counters give its CPU time
// (all threads, user and system), minor page faults and peak resident memory. One run of each case
// before the timed ones fills the page cache, so the figures are those of a fresh process, not of a
// cold disk. The inputs are made once: MAP by `generate --seed 1`, MASK800 a painted 8-bit mask.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int RUNS = 11;  // timed runs of each case

struct ProcessRun {
    double wall_ms = 0;
    double cpu_ms = 0;
    double minor_faults = 0;
    double peak_mib = 0;
    int exit_code = -1;
    std::string output;  // standard output, when asked for
};

// Runs `argv` in `folder` and waits for it; standard output is kept when `keep_output`, else
// discarded, and standard error goes where ours goes.
ProcessRun run_process(const std::vector<std::string>& argv, const fs::path& folder, bool keep_output) {
    int pipe_ends[2] = {-1, -1};
    if (keep_output && pipe(pipe_ends) != 0) throw std::runtime_error("pipe failed");
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        const int out = keep_output ? pipe_ends[1] : open("/dev/null", O_WRONLY);
        dup2(out, STDOUT_FILENO);
        if (keep_output) close(pipe_ends[0]);
        if (chdir(folder.c_str()) != 0) _exit(126);
        execv(args[0], args.data());
        _exit(127);
    }
    ProcessRun run;
    if (keep_output) {
        close(pipe_ends[1]);
        char buffer[4096];
        ssize_t got;
        while ((got = read(pipe_ends[0], buffer, sizeof buffer)) > 0) run.output.append(buffer, std::size_t(got));
        close(pipe_ends[0]);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const auto end = std::chrono::steady_clock::now();
    run.wall_ms = std::chrono::duration<double, std::milli>(end - start).count();
    const auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    run.cpu_ms = ms(usage.ru_utime) + ms(usage.ru_stime);
    run.minor_faults = static_cast<double>(usage.ru_minflt);
    run.peak_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

// The value after "<key> " in the driver's output.
double reported(const std::string& output, const std::string& key) {
    const std::size_t at = output.find(key + " ");
    if (at == std::string::npos) throw std::runtime_error("the driver did not report " + key);
    return std::stod(output.substr(at + key.size() + 1));
}

// An 800 x 800 painted mask: a large island with a soft rim, a smaller one and a stroke between them.
void write_mask(const fs::path& path) {
    QImage mask(800, 800, QImage::Format_Grayscale8);
    mask.fill(0);
    QPainter painter(&mask);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (int ring = 0; ring < 12; ++ring) {  // the rim fades over 12 pixels
        painter.setBrush(QColor::fromRgb(20 * ring + 15, 20 * ring + 15, 20 * ring + 15));
        painter.drawEllipse(QPointF(360, 380), 250 - ring, 190 - ring);
    }
    painter.setBrush(QColor(255, 255, 255));
    painter.drawEllipse(QPointF(630, 620), 90, 70);
    painter.setPen(QPen(QColor(200, 200, 200), 30, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(520, 500), QPointF(610, 580));
    painter.end();
    if (!mask.save(QString::fromStdString(path.string()))) throw std::runtime_error("cannot write the mask");
}

struct Inputs {
    fs::path folder;
    std::string map;
    std::string mask;
};

std::optional<Inputs> made_inputs;

const Inputs& inputs() {
    if (!made_inputs) {
        Inputs in;
        char pattern[] = "/tmp/quarlen-cold-XXXXXX";
        if (!mkdtemp(pattern)) throw std::runtime_error("cannot make a temporary folder");
        in.folder = pattern;
        in.map = (in.folder / "map.png").string();
        in.mask = (in.folder / "mask800.png").string();
        const ProcessRun made_map =
            run_process({QUARLEN_CLI, "generate", "--seed", "1", "-o", in.map}, in.folder, false);
        if (made_map.exit_code != 0) throw std::runtime_error("quarlen-cli generate failed");
        write_mask(in.mask);
        made_inputs = in;
    }
    return *made_inputs;
}

enum class Kind { cli, window };

struct ColdCase {
    const char* name;
    Kind kind;
    std::vector<std::string> args;  // after the program; "MAP" and "MASK800" stand for the inputs
    double target_ms;
};

std::vector<std::string> command_line(const ColdCase& c) {
    std::vector<std::string> argv{c.kind == Kind::cli ? QUARLEN_CLI : QUARLEN_FIRST_CLICK};
    for (const std::string& a : c.args) argv.push_back(a == "MAP" ? inputs().map : a == "MASK800" ? inputs().mask : a);
    return argv;
}

void run_cold_case(benchmark::State& state, const ColdCase& c) {
    // The CLI writes into the inputs' folder; a window starts where the program starts, beside its
    // assets.
    const fs::path folder = c.kind == Kind::cli ? inputs().folder : fs::path(QUARLEN_PROGRAM_DIR);
    const std::vector<std::string> argv = command_line(c);
    static std::set<std::string> warmed;
    if (warmed.insert(c.name).second) run_process(argv, folder, c.kind == Kind::window);

    ProcessRun run;
    for (auto _ : state) {
        run = run_process(argv, folder, c.kind == Kind::window);
        if (run.exit_code != 0) {
            state.SkipWithError(("exit code " + std::to_string(run.exit_code)).c_str());
            return;
        }
        state.SetIterationTime((c.kind == Kind::cli ? run.wall_ms : reported(run.output, "first_action_ms")) / 1e3);
    }
    state.counters["cpu_ms"] = run.cpu_ms;
    state.counters["faults"] = run.minor_faults;
    state.counters["peak_MiB"] = run.peak_mib;
    state.counters["target_ms"] = c.target_ms;
    if (c.kind == Kind::window) {
        state.counters["process_ms"] = run.wall_ms;
        state.counters["startup_ms"] = reported(run.output, "startup_ms");
    }
}

const std::vector<ColdCase>& cold_cases() {
    static const std::vector<ColdCase> cases = {
        {"cli_help", Kind::cli, {"--help"}, 10},
        {"cli_generate", Kind::cli, {"generate", "--seed", "7", "-o", "a.tif"}, 90},
        {"cli_generate_crowded",
         Kind::cli,
         {"generate", "--seed", "11", "--islands", "250", "--mountains", "10", "-o", "a.tif"},
         120},
        {"cli_generate_png", Kind::cli, {"generate", "--seed", "7", "-o", "a.png"}, 130},
        {"cli_fix_comparison", Kind::cli, {"fix", "MAP", "-o", "f.png", "--seed", "3", "--comparison", "c.png"}, 160},
        {"cli_fix_tif", Kind::cli, {"fix", "MAP", "-o", "f.tif", "--seed", "3"}, 120},
        {"cli_black_mask_preview", Kind::cli, {"black-mask", "MAP", "-o", "b.png", "--preview", "p.png"}, 110},
        {"cli_preview", Kind::cli, {"preview", "MAP", "-o", "p.png", "--beach-width", "5"}, 80},
        {"cli_patch", Kind::cli, {"patch", "MASK800", "-o", "a.tif", "--seed", "5"}, 70},
        {"cli_reshuffle", Kind::cli, {"reshuffle", "MASK800", "-o", "a.tif", "--seed", "5"}, 100},
        {"window_first_generate", Kind::window, {"generate"}, 150},
        {"window_first_fix", Kind::window, {"fix", "MAP"}, 250},
        {"window_first_upload", Kind::window, {"upload", "MAP"}, 80},
    };
    return cases;
}

double smallest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
double largest(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

}  // namespace

int main(int argc, char** argv) {
    // A window without a display runs on Qt's offscreen platform, as in the tests.
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 0);
    for (const ColdCase& c : cold_cases()) {
        benchmark::RegisterBenchmark((std::string("BM_Cold/") + c.name).c_str(),
                                     [&c](benchmark::State& state) { run_cold_case(state, c); })
            ->Iterations(1)
            ->Repetitions(RUNS)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->ComputeStatistics("min", smallest)
            ->ComputeStatistics("max", largest)
            ->ReportAggregatesOnly(true);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (made_inputs) fs::remove_all(made_inputs->folder);
    return 0;
}
