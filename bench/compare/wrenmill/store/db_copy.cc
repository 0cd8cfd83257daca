#include "store/db_copy.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>

namespace wrenmill {
namespace {

constexpr std::array<const char*, 3> kSideFiles = {"-wal", "-shm", "-journal"};

bool present(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// The source opened read-only; on close, the side files it made removed.
class Source {
 public:
  explicit Source(const std::string& path) : path_(path) {
    for (size_t i = 0; i < kSideFiles.size(); ++i) had_[i] = present(path + kSideFiles[i]);
    rc_ = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr);
  }
  ~Source() {
    sqlite3_close_v2(db_);
    for (size_t i = 0; i < kSideFiles.size(); ++i)
      if (!had_[i]) ::unlink((path_ + kSideFiles[i]).c_str());
  }
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;

  sqlite3* db() const { return db_; }
  // The first fault: opening it, or reading its schema.
  Status check() const {
    if (rc_ != SQLITE_OK || db_ == nullptr) return fault(rc_);
    const int rc =
        sqlite3_exec(db_, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr);
    return rc == SQLITE_OK ? Status{} : fault(rc);
  }
  Error fault(int rc) const {
    return layerError("--db " + path_ + ": " +
                      (db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(rc)));
  }

 private:
  std::string path_;
  std::array<bool, kSideFiles.size()> had_{};
  sqlite3* db_ = nullptr;
  int rc_ = SQLITE_OK;
};

// Copies `src` into `dst`'s main database in one step: the read lock is
// held for that step only.
Status backup(const Source& src, sqlite3* dst) {
  sqlite3_backup* b = sqlite3_backup_init(dst, "main", src.db(), "main");
  if (b == nullptr) return connError(dst);
  const int rc = sqlite3_backup_step(b, -1);
  sqlite3_backup_finish(b);
  if (rc != SQLITE_DONE) return src.fault(rc);
  return {};
}

}  // namespace

// A regular file, or the line saying what it is instead: a FIFO would
// hold the open, a device is no database.
Status regularFile(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return {};  // the open says why
  return layerError("--db " + path + ": " +
                    (S_ISDIR(st.st_mode) ? "is a directory" : "not a regular file"));
}

Status checkDatabase(const std::string& source) {
  if (Status s = regularFile(source); !s.ok()) return s;
  Source src(source);
  return src.check();
}

Result<StoreConn> openCopy(const std::string& source, const std::string& file,
                           const StoreSettings& settings) {
  if (Status s = regularFile(source); !s.ok()) return std::unexpected(s.error());
  Source src(source);
  if (Status s = src.check(); !s.ok()) return std::unexpected(s.error());
  if (file == ":memory:") {
    Result<StoreConn> conn = StoreConn::open(file, settings);
    if (!conn) return conn;
    if (Status s = backup(src, conn->handle()); !s.ok()) return std::unexpected(s.error());
    if (Status s = applySettings(conn->handle(), settings); !s.ok())
      return std::unexpected(s.error());
    return conn;
  }
  // A file: copied with the engine's defaults, then opened with the
  // flavour's settings (a page size set before the copy would refuse it).
  sqlite3* dst = nullptr;
  int rc = sqlite3_open_v2(file.c_str(), &dst, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  Status copied = rc == SQLITE_OK ? backup(src, dst) : Status(connError(dst));
  sqlite3_close_v2(dst);
  if (!copied.ok()) return std::unexpected(copied.error());
  return StoreConn::open(file, settings);
}

}  // namespace wrenmill
