// What keeping the samples costs: the time to write one phase's rows to a
// samples file (buffered CSV, as wrenmill writes them after a phase, then
// renamed into place), five times over, and the median.
//   build/bench/compare/wrenmill/perf/wrenmill_samplefile_cost PATH [rows]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "report/sample_file.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: wrenmill_samplefile_cost PATH [rows]\n");
    return 2;
  }
  const long rows = argc > 2 ? std::atol(argv[2]) : 1000000;
  // Samples of the size a durable commit takes (six digits), varied.
  std::vector<int64_t> ns(size_t(rows > 0 ? rows : 0));
  for (size_t i = 0; i < ns.size(); ++i) ns[i] = 100000 + int64_t((i * 7919) % 900000);
  std::vector<double> seconds;
  for (int k = 0; k < 5; ++k) {
    wrenmill::SampleFile f;
    const auto t0 = std::chrono::steady_clock::now();
    if (wrenmill::Status o = f.open(argv[1]); !o.ok()) {
      std::fprintf(stderr, "%s\n", o.text().c_str());
      return 1;
    }
    if (wrenmill::Status w = f.write("write", ns); !w.ok()) {
      std::fprintf(stderr, "%s\n", w.text().c_str());
      return 1;
    }
    if (wrenmill::Status c = f.commit(); !c.ok()) {
      std::fprintf(stderr, "%s\n", c.text().c_str());
      return 1;
    }
    seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    std::printf("%ld rows: %.3f s\n", rows, seconds.back());
  }
  std::sort(seconds.begin(), seconds.end());
  std::printf("median %.3f s, %.1f ns per row\n", seconds[2], seconds[2] * 1e9 / double(rows));
  return 0;
}
