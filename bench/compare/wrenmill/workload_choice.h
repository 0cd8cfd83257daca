// Which of the workloads after the seed a run of the four workloads runs
// (--workloads): the seed always runs first and is not named; the chosen
// ones run in their fixed order, read, query, write, whatever the order
// they were named in.
#pragma once

namespace wrenmill {

struct WorkloadChoice {
  bool read = true;
  bool query = true;
  bool write = true;
};

}  // namespace wrenmill
