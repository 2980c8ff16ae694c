/*
 * Runs a child process to its end and turns the kernel's accounting for it into wall time, CPU
 * time, page faults, peak memory and an exit code. The shared inputs are built with the same
 * runner: one `generate` run writes the map, and the mask is painted in this process. A last
 * function gives registered benchmark cases their common repetition and statistics settings.
 */
#include "bench/support/process_runs.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace quarlen::bench {

ProcessRun run_process(const std::vector<std::string>& argv, const std::filesystem::path& folder, bool keep_output) {
    int pipe_ends[2] = {-1, -1};
    if (keep_output && pipe(pipe_ends) != 0) throw std::runtime_error("pipe failed");
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    // The clock starts before the fork, so the wall time covers starting the process, loading the
    // program and its exit.
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        const int out = keep_output ? pipe_ends[1] : open("/dev/null", O_WRONLY);
        dup2(out, STDOUT_FILENO);
        if (keep_output) close(pipe_ends[0]);
        // Codes 126 (folder not entered) and 127 (program not started) reach the caller as the
        // child's exit_code.
        if (chdir(folder.c_str()) != 0) _exit(126);
        execv(args[0], args.data());
        _exit(127);
    }
    ProcessRun run;
    if (keep_output) {
        // The parent must drop its own write end, or read() would never see the end of the output
        // and the loop would hang. Reading comes before waiting because a child facing a full pipe
        // could not exit.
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
    // Linux gives ru_maxrss in KiB, hence one division to reach MiB.
    run.peak_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;
    // A child ended by a signal gets 128 plus its number, so SIGKILL (9) reads as 137.
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

namespace {

void write_mask(const std::filesystem::path& path) {
    QImage mask(800, 800, QImage::Format_Grayscale8);
    mask.fill(0);
    QPainter painter(&mask);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Each smaller ellipse covers the middle of the last, from grey 15 at radii 250 x 190 to grey
    // 235 at 239 x 179.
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

}  // namespace

Inputs make_inputs(const std::string& cli, const std::string& name) {
    // mkdtemp replaces the X's in this string, which then holds the real folder name.
    std::string pattern = "/tmp/" + name + "-XXXXXX";
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
    Inputs in;
    in.folder = pattern;
    in.map = (in.folder / "map.png").string();
    in.mask = (in.folder / "mask800.png").string();
    if (run_process({cli, "generate", "--seed", "1", "-o", in.map}, in.folder, false).exit_code != 0)
        throw std::runtime_error("quarlen-cli generate failed");
    write_mask(in.mask);
    return in;
}

void time_runs_by_hand(benchmark::internal::Benchmark* registered, int runs) {
    const auto smallest = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
    const auto largest = [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); };
    // With one iteration per repetition, each repetition is one sample for the statistics.
    registered->Iterations(1)
        ->Repetitions(runs)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->ComputeStatistics("min", smallest)
        ->ComputeStatistics("max", largest)
        ->ReportAggregatesOnly(true);
}

}  // namespace quarlen::bench
