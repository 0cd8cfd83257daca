// Which of the workloads after the seed a single run runs (--workloads).
#pragma once

namespace wrenmill {

struct WorkloadChoice {
  bool read = true;
  bool query = true;
  bool write = true;
};

}  // namespace wrenmill
