// The state one run shares between its phases. main() owns the only
// instance; it lives for the whole process.
#pragma once

#include <cstdint>
#include <string>

#include "sample_file.h"
#include "samples.h"
#include "store.h"

namespace wrenmill {

struct runState {
  std::string flavor;    // first argument; only "durable" selects the file store
  int64_t n = 0;         // requested operation count N
  std::string dir = "."; // directory of the file store
  std::string dsn;       // store target handed to StoreConn::Open
  StoreConn db;          // the one connection; owns every statement below
  int64_t kmod = 1;      // key modulus: N/10, at least 1
  Stmt insB;             // bucket insert, prepared before the seed phase
  Stmt insI;             // item insert, prepared before the seed phase
  Stmt rd;               // point read, prepared by the read phase
  Stmt qr;               // multi-row query, prepared by the query phase
  Stmt up;               // value increment, prepared by the write phase
  SampleBuf per;         // latency samples of the current phase, room for N
  SampleFile kept;       // every sample of the run, when WRENMILL_SAMPLES names a file
  SampleBuf sorted;      // the copy the report sorts while samples are kept, room for N
  int64_t bref = 0;      // row id of the last bucket the seed phase inserted
};

}  // namespace wrenmill
