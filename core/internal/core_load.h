#pragma once
// How many of the process's own CPUs were free over an interval, from two readings of /proc/stat.
// The thread policy uses it when the process may run on fewer CPUs than the machine has, where the
// machine-wide runnable count says nothing about the CPUs this process shares with others.

#include <optional>
#include <string_view>
#include <vector>

namespace quarlen::core_load {

// The idle and iowait time, in clock ticks, of each CPU of `cpus` summed, from /proc/stat text
// ("cpu3 user nice system idle iowait irq ..."): nothing when a CPU's line is missing or unreadable.
std::optional<double> idle_ticks(std::string_view proc_stat, const std::vector<int>& cpus);

// The CPUs of `cpus` that were free for this process between the readings `before` and `after`, taken
// `elapsed_seconds` apart: their idle time plus the process's own CPU time over the interval (its own
// threads are no load to it), in cores, rounded to the nearest whole core and kept within 1 and the
// CPU count. Nothing when either reading lacks a CPU's line or the interval is empty. The counters
// have a resolution of one tick, so an interval of a few ticks is needed for a sound figure.
std::optional<int> free_cores_between(std::string_view before, std::string_view after, const std::vector<int>& cpus,
                                      double ticks_per_second, double elapsed_seconds, double own_cpu_seconds);

}  // namespace quarlen::core_load
