/*
 * Puts a forwarding layer between the SQLite engine and its default VFS to count reads per thread.
 * installCountingVfs saves the default in realVfs and registers countingVfs over it. vOpen then
 * sets up a CountingFile header with a method table for each file, and the engine's calls on that
 * file pass through the table to the default's own file behind the header. Of the file methods
 * only fRead does more than forward: it adds to tReads, which threadFileReads returns.
 */
#include "store/counting_vfs.h"

#include <sqlite3.h>

#include <cstddef>
#include <string>

namespace wrenmill {
namespace {

thread_local FileReads tReads;

// A file of the layer: its own header, then the default file system's
// file in the same block (the engine allocates szOsFile bytes for it).
struct CountingFile {
  // Has to stay the first member: the engine sees a CountingFile as a sqlite3_file, and the casts
  // here rely on both having the same address.
  sqlite3_file base;
  bool counted;  // a database file or a log: its reads count
  sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};
static_assert(sizeof(CountingFile) % alignof(std::max_align_t) == 0,
              "the default file system's file follows the layer's, aligned");

sqlite3_vfs* realVfs = nullptr;  // the default file system under the layer

sqlite3_file* real(sqlite3_file* f) { return reinterpret_cast<CountingFile*>(f)->real(); }

// Every method of a file: the default file system's, called on its file.
int fClose(sqlite3_file* f) { return real(f)->pMethods->xClose(real(f)); }
// A counted file's read adds to reads whatever it returns, but to bytes only on SQLITE_OK: a full
// 4096-byte read adds 1 and 4096, a short one adds 1 and 0. The result goes back unchanged, since
// the engine handles a short read itself.
int fRead(sqlite3_file* f, void* buf, int amt, sqlite3_int64 at) {
  const int rc = real(f)->pMethods->xRead(real(f), buf, amt, at);
  if (reinterpret_cast<CountingFile*>(f)->counted) {
    ++tReads.reads;
    if (rc == SQLITE_OK) tReads.bytes += amt;
  }
  return rc;
}
int fWrite(sqlite3_file* f, const void* buf, int amt, sqlite3_int64 at) {
  return real(f)->pMethods->xWrite(real(f), buf, amt, at);
}
int fTruncate(sqlite3_file* f, sqlite3_int64 size) {
  return real(f)->pMethods->xTruncate(real(f), size);
}
int fSync(sqlite3_file* f, int flags) { return real(f)->pMethods->xSync(real(f), flags); }
int fFileSize(sqlite3_file* f, sqlite3_int64* size) {
  return real(f)->pMethods->xFileSize(real(f), size);
}
int fLock(sqlite3_file* f, int lock) { return real(f)->pMethods->xLock(real(f), lock); }
int fUnlock(sqlite3_file* f, int lock) { return real(f)->pMethods->xUnlock(real(f), lock); }
int fCheckReservedLock(sqlite3_file* f, int* out) {
  return real(f)->pMethods->xCheckReservedLock(real(f), out);
}
int fFileControl(sqlite3_file* f, int op, void* arg) {
  return real(f)->pMethods->xFileControl(real(f), op, arg);
}
int fSectorSize(sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); }
int fDeviceCharacteristics(sqlite3_file* f) {
  return real(f)->pMethods->xDeviceCharacteristics(real(f));
}
// The shared-memory methods exist from version 2 on, fFetch and fUnfetch from version 3. A file of
// an older version may have no valid pointers there, so it must not get a newer table.
int fShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
  return real(f)->pMethods->xShmMap(real(f), region, size, extend, out);
}
int fShmLock(sqlite3_file* f, int offset, int n, int flags) {
  return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
}
void fShmBarrier(sqlite3_file* f) { real(f)->pMethods->xShmBarrier(real(f)); }
int fShmUnmap(sqlite3_file* f, int deleteFlag) {
  return real(f)->pMethods->xShmUnmap(real(f), deleteFlag);
}
int fFetch(sqlite3_file* f, sqlite3_int64 at, int amt, void** out) {
  return real(f)->pMethods->xFetch(real(f), at, amt, out);
}
int fUnfetch(sqlite3_file* f, sqlite3_int64 at, void* p) {
  return real(f)->pMethods->xUnfetch(real(f), at, p);
}

constexpr sqlite3_io_methods methodsOf(int version) {
  return {version,
          fClose,
          fRead,
          fWrite,
          fTruncate,
          fSync,
          fFileSize,
          fLock,
          fUnlock,
          fCheckReservedLock,
          fFileControl,
          fSectorSize,
          fDeviceCharacteristics,
          fShmMap,
          fShmLock,
          fShmBarrier,
          fShmUnmap,
          fFetch,
          fUnfetch};
}
// One table for each version a file's methods may have: the engine calls
// only the methods its file's version has.
constexpr sqlite3_io_methods kMethods[] = {methodsOf(1), methodsOf(2), methodsOf(3)};

int vOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags) {
  auto* c = reinterpret_cast<CountingFile*>(f);
  // Stays null when the default sets no methods, which tells the engine that there is nothing to
  // close.
  c->base.pMethods = nullptr;
  c->counted = (flags & (SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_WAL)) != 0;
  // The table is picked by the opened file's version, not the VFS's: version 2 takes kMethods[1],
  // anything below 1 the first table and anything above 3 the last.
  const int rc = realVfs->xOpen(realVfs, name, c->real(), flags, outFlags);
  // The engine closes a file whose methods are set, even when it failed
  // to open.
  if (const sqlite3_io_methods* m = c->real()->pMethods; m != nullptr)
    c->base.pMethods = &kMethods[m->iVersion < 1 ? 0 : m->iVersion > 3 ? 2 : m->iVersion - 1];
  return rc;
}
// Here and below, the first argument is the layer itself; realVfs is passed on instead, because
// the default may reach its own data through that pointer.
int vDelete(sqlite3_vfs*, const char* name, int syncDir) {
  return realVfs->xDelete(realVfs, name, syncDir);
}
int vAccess(sqlite3_vfs*, const char* name, int flags, int* out) {
  return realVfs->xAccess(realVfs, name, flags, out);
}
int vFullPathname(sqlite3_vfs*, const char* name, int n, char* out) {
  return realVfs->xFullPathname(realVfs, name, n, out);
}
void* vDlOpen(sqlite3_vfs*, const char* name) { return realVfs->xDlOpen(realVfs, name); }
void vDlError(sqlite3_vfs*, int n, char* out) { realVfs->xDlError(realVfs, n, out); }
void (*vDlSym(sqlite3_vfs*, void* h, const char* sym))(void) {
  return realVfs->xDlSym(realVfs, h, sym);
}
void vDlClose(sqlite3_vfs*, void* h) { realVfs->xDlClose(realVfs, h); }
int vRandomness(sqlite3_vfs*, int n, char* out) { return realVfs->xRandomness(realVfs, n, out); }
int vSleep(sqlite3_vfs*, int us) { return realVfs->xSleep(realVfs, us); }
int vCurrentTime(sqlite3_vfs*, double* out) { return realVfs->xCurrentTime(realVfs, out); }
int vGetLastError(sqlite3_vfs*, int n, char* out) {
  return realVfs->xGetLastError(realVfs, n, out);
}
int vCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) {
  return realVfs->xCurrentTimeInt64(realVfs, out);
}
int vSetSystemCall(sqlite3_vfs*, const char* name, sqlite3_syscall_ptr p) {
  return realVfs->xSetSystemCall(realVfs, name, p);
}
sqlite3_syscall_ptr vGetSystemCall(sqlite3_vfs*, const char* name) {
  return realVfs->xGetSystemCall(realVfs, name);
}
const char* vNextSystemCall(sqlite3_vfs*, const char* name) {
  return realVfs->xNextSystemCall(realVfs, name);
}

// Static, because the engine keeps the pointer it is given at registration rather than a copy.
sqlite3_vfs countingVfs{};

}  // namespace

Status installCountingVfs() {
  if (realVfs != nullptr) return Status();
  if (const int rc = sqlite3_initialize(); rc != SQLITE_OK)
    return layerError(std::string("the engine did not start: ") + sqlite3_errstr(rc));
  // Looked up before registering: afterwards the default would be the layer, and forwarding would
  // call itself without end.
  sqlite3_vfs* under = sqlite3_vfs_find(nullptr);
  if (under == nullptr) return layerError("the engine has no default file system");
  sqlite3_vfs& v = countingVfs;
  // The methods of the version the default has; the later ones only when
  // it has them.
  v.iVersion = under->iVersion;
  // Room for both parts of the block: with a 16-byte header and a default that needs 120 bytes,
  // the engine allocates 136 for each file.
  v.szOsFile = int(sizeof(CountingFile)) + under->szOsFile;
  v.mxPathname = under->mxPathname;
  v.zName = "wrenmill-counting";
  v.xOpen = vOpen;
  v.xDelete = vDelete;
  v.xAccess = vAccess;
  v.xFullPathname = vFullPathname;
  v.xDlOpen = vDlOpen;
  v.xDlError = vDlError;
  v.xDlSym = vDlSym;
  v.xDlClose = vDlClose;
  v.xRandomness = vRandomness;
  v.xSleep = vSleep;
  v.xCurrentTime = vCurrentTime;
  v.xGetLastError = vGetLastError;
  // A default of version 2 gets the 64-bit clock here but null for the three system-call methods
  // below, so nothing is forwarded to a field it lacks.
  v.xCurrentTimeInt64 = under->iVersion >= 2 ? vCurrentTimeInt64 : nullptr;
  v.xSetSystemCall = under->iVersion >= 3 ? vSetSystemCall : nullptr;
  v.xGetSystemCall = under->iVersion >= 3 ? vGetSystemCall : nullptr;
  v.xNextSystemCall = under->iVersion >= 3 ? vNextSystemCall : nullptr;
  // Set before registering, since the engine may call the layer as soon as it is the default. A
  // refusal sets it back to null, so that a later call tries again instead of reporting success.
  realVfs = under;
  if (const int rc = sqlite3_vfs_register(&v, 1); rc != SQLITE_OK) {
    realVfs = nullptr;
    return layerError(std::string("the counting file system was refused: ") + sqlite3_errstr(rc));
  }
  return Status();
}

// Returns a copy, so the reads of one piece of work are the difference between two calls on the
// same thread.
FileReads threadFileReads() { return tReads; }

}  // namespace wrenmill
