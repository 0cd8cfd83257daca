"""Calls the C interface directly through ctypes: sqlite3_exec (with a
callback, with an error, with a callback that stops it), the legacy
sqlite3_prepare, sqlite3_prepare_v3 and every sqlite3_bind_* kind, then
prints what each call returned and what the connection reported, so that a
test compares the program with and without capture.

usage: exec_program.py DB"""
import ctypes
import sys

# The system library, loaded with global symbols so that the names below
# resolve through the process's global scope, where a preloaded library
# comes first, as an application linked against it would see them.
ctypes.CDLL("libsqlite3.so.0", mode=ctypes.RTLD_GLOBAL)
lib = ctypes.CDLL(None)

db = ctypes.c_void_p()
CALLBACK = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_int,
                            ctypes.POINTER(ctypes.c_char_p), ctypes.POINTER(ctypes.c_char_p))
lib.sqlite3_errmsg.restype = ctypes.c_char_p
lib.sqlite3_bind_int64.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int64]
lib.sqlite3_bind_double.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_double]
lib.sqlite3_bind_text64.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_char_p,
                                    ctypes.c_uint64, ctypes.c_void_p, ctypes.c_ubyte]
lib.sqlite3_bind_blob64.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_char_p,
                                    ctypes.c_uint64, ctypes.c_void_p]
lib.sqlite3_bind_blob.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_char_p,
                                  ctypes.c_int, ctypes.c_void_p]
lib.sqlite3_bind_text.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_char_p,
                                  ctypes.c_int, ctypes.c_void_p]
TRANSIENT = ctypes.c_void_p(-1)

rows = []


@CALLBACK
def collect(_arg, n, values, names):
    rows.append(tuple((names[i], values[i] if values else None) for i in range(n)))
    return 0


@CALLBACK
def stop(_arg, n, values, names):
    return 1


def exec_(sql, cb=None):
    err = ctypes.c_char_p()
    rc = lib.sqlite3_exec(db, sql, cb, None, ctypes.byref(err))
    print("exec", sql, rc, err.value, lib.sqlite3_errcode(db), lib.sqlite3_errmsg(db))
    lib.sqlite3_free(err)


print("open", lib.sqlite3_open(sys.argv[1].encode(), ctypes.byref(db)))
exec_(b"CREATE TABLE t(a, b); INSERT INTO t VALUES (1, 'one'); -- comment\n"
      b"INSERT INTO t VALUES (2, x'00ff');  ")
exec_(b"SELECT a, b FROM t ORDER BY a; SELECT count(*) FROM t", collect)
print("rows", rows)
exec_(b"SELECT a FROM t", stop)
exec_(b"INSERT INTO t VALUES (3, 'three'); SELECT nosuch FROM t; INSERT INTO t VALUES (4, 'x')")
exec_(b"PRAGMA empty_result_callbacks = 1")
rows.clear()
exec_(b"SELECT a FROM t WHERE a > 100", collect)
print("empty rows", rows)

st = ctypes.c_void_p()
print("prepare", lib.sqlite3_prepare(db, b"INSERT INTO t VALUES (?, ?)", -1, ctypes.byref(st), None))
for pos, call in ((1, lambda: lib.sqlite3_bind_int(st, 1, 7)),
                  (2, lambda: lib.sqlite3_bind_text(st, 2, b"seven", -1, TRANSIENT))):
    print("bind", pos, call())
print("step", lib.sqlite3_step(st))
print("reset", lib.sqlite3_reset(st))
print("clear", lib.sqlite3_clear_bindings(st))
print("step", lib.sqlite3_step(st))
print("finalize", lib.sqlite3_finalize(st))

print("prepare_v3", lib.sqlite3_prepare_v3(db, b"INSERT INTO t VALUES (?, ?), (?, ?), (?, ?)",
                                           -1, 0, ctypes.byref(st), None))
print("binds", lib.sqlite3_bind_int64(st, 1, -(2 ** 63)), lib.sqlite3_bind_double(st, 2, 0.1),
      lib.sqlite3_bind_text64(st, 3, b"t\x00x", 3, TRANSIENT, 1),
      lib.sqlite3_bind_blob64(st, 4, b"\x01\x02", 2, TRANSIENT),
      lib.sqlite3_bind_zeroblob(st, 5, 4), lib.sqlite3_bind_null(st, 6),
      lib.sqlite3_bind_blob(st, 7, b"x", 1, TRANSIENT))
print("step", lib.sqlite3_step(st))
print("finalize", lib.sqlite3_finalize(st))
rows.clear()
exec_(b"SELECT quote(a), quote(b) FROM t ORDER BY rowid", collect)
print("rows", rows)
print("close", lib.sqlite3_close(db))
