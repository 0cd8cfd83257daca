#include "store/fresh_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "base/text.h"

namespace wrenmill {
namespace {

constexpr const char* kFresh = ": a durable run needs a fresh directory";

// Why an existing `path` is refused: an earlier run's store gets the same
// line as any other file, and nothing of it is read.
Error existing(const std::string& path, const struct stat& st) {
  if (S_ISLNK(st.st_mode)) return layerError(path + " already exists as a symbolic link" + kFresh);
  if (!S_ISREG(st.st_mode))
    return layerError(path + " already exists and is not a regular file" + kFresh);
  return layerError(path + " already exists" + kFresh);
}

Error cannotOpen(int err) { return systemError("unable to open database file", err); }

// The directory part and the last element of `path`.
std::pair<std::string, std::string> splitPath(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

bool sameDirectory(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0)
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  return cleanPath(a) == cleanPath(b);
}

}  // namespace

bool namesStoreFile(const std::string& path, const std::string& storePath) {
  const auto [dir, name] = splitPath(path);
  const auto [storeDir, storeName] = splitPath(storePath);
  bool isStoreName = name == storeName;
  for (const char* suffix : kCompanionSuffixes)
    isStoreName = isStoreName || name == storeName + suffix;
  return isStoreName && sameDirectory(dir, storeDir);
}

namespace {

// Fails as createStoreFile() does when `path` or one of its companions
// already exists.
Status noneThere(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0) return existing(path, st);
  for (const char* suffix : kCompanionSuffixes) {
    const std::string companion = path + suffix;
    if (::lstat(companion.c_str(), &st) == 0)
      return layerError(companion + " already exists" + kFresh);
  }
  return Status();
}

}  // namespace

Status checkStoreFile(const std::string& path) {
  if (Status s = noneThere(path); !s.ok()) return s;
  // What creating the file in its directory would meet: a directory
  // missing, not a directory, or not writable.
  const std::string dir = splitPath(path).first;
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0) return cannotOpen(errno);
  if (!S_ISDIR(st.st_mode)) return cannotOpen(ENOTDIR);
  if (::access(dir.c_str(), W_OK | X_OK) != 0) return cannotOpen(errno);
  return Status();
}

Status createStoreFile(const std::string& path) {
  if (Status s = noneThere(path); !s.ok()) return s;
  struct stat st;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    const int err = errno;
    // Made by someone else since the look above.
    if (err == EEXIST && ::lstat(path.c_str(), &st) == 0) return existing(path, st);
    return cannotOpen(err);
  }
  ::close(fd);
  return Status();
}

}  // namespace wrenmill
