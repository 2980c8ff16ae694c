// libFuzzer target for the erosion's inputs: any bytes become a small map (16 x 16 to 128 x 128) and
// erosion settings within their declared ranges (tests/fuzz/erosion_input.h says how), and the run must
// keep every rule erosion_case_faults checks. A broken rule aborts with its description; a crash, a
// sanitizer report, a leak, a time-out or an allocation beyond the fuzzer's limit is a finding too.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/fuzz/erosion_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string fault = quarlen::test::erosion_case_faults(quarlen::test::erosion_case_from_bytes(data, size));
    if (!fault.empty()) {
        std::fprintf(stderr, "erosion rule broken: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
