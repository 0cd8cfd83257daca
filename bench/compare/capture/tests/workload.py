"""A small application for the capture's tests: three connections in one
process (two on the database file, one in memory), explicit and implicit
transactions, inserts, updates, deletes and reads, and a child process with
a connection of its own.

usage: workload.py DB TRACE_PREFIX [child]

Every statement each connection runs is also counted by the engine's own
trace (set_trace_callback): TRACE_PREFIX.<process>.<connection> receives
one line per execution, so a test can compare the capture with what the
engine ran. It prints the final contents of the database."""
import sqlite3
import subprocess
import sys


def traced(db, name, **kwargs):
    con = sqlite3.connect(db, **kwargs)
    out = open(name, "w")
    con.set_trace_callback(lambda sql: out.write(repr(sql) + "\n"))
    return con, out


def child(db, prefix):
    con, out = traced(db, prefix + ".child.1")
    with con:
        con.executemany("INSERT INTO items(name, qty, price, data) VALUES (?, ?, ?, ?)",
                        [("child-%d" % i, i, i / 4, bytes([i] * 3)) for i in range(5)])
    con.close()
    out.close()
    print("child inserted 5")


def main(db, prefix):
    # A: explicit transactions, the program's own BEGIN and COMMIT.
    a, a_out = traced(db, prefix + ".main.1", isolation_level=None)
    a.execute("BEGIN")
    rows = [("alice", 1, 1.5, b"\x00\x01\xff"), ("bob", 2, -0.25, None),
            ("caf\u00e9 %20 \n tab\t", 3, 1e300, b""), ("alice", 4, None, b"\x7f" * 40)]
    a.executemany("INSERT INTO items(name, qty, price, data) VALUES (?, ?, ?, ?)", rows)
    a.execute("INSERT INTO items(name, qty) VALUES ('literal-name', ?)", (2 ** 62,))
    a.execute("COMMIT")
    a.execute("BEGIN")
    a.execute("UPDATE items SET qty = qty + 100 WHERE name = ?", ("bob",))
    a.execute("ROLLBACK")

    # B: the module's implicit BEGIN before each write, then commit().
    b, b_out = traced(db, prefix + ".main.2")
    b.execute("UPDATE items SET qty = qty * 2 WHERE name = ?", ("alice",))
    b.execute("DELETE FROM items WHERE qty = ?", (2,))
    b.commit()
    found = b.execute("SELECT name, qty FROM items WHERE name = ? ORDER BY id",
                      ("alice",)).fetchall()
    print("alice rows", found)
    cur = b.execute("SELECT id FROM items ORDER BY id")
    print("first id", cur.fetchone())  # left unfinished: reset when reused
    cur.execute("SELECT count(*) FROM items")
    print("count", cur.fetchone())

    # C: a connection in memory.
    c, c_out = traced(":memory:", prefix + ".main.3")
    c.execute("CREATE TABLE m(x)")
    c.executemany("INSERT INTO m VALUES (?)", [(i,) for i in range(10)])
    print("memory sum", c.execute("SELECT sum(x) FROM m").fetchone())

    sys.stdout.flush()
    subprocess.run([sys.executable, __file__, db, prefix, "child"], check=True)

    for row in a.execute("SELECT id, name, qty, price, hex(data) FROM items ORDER BY id"):
        print(row)
    for con, out in ((a, a_out), (b, b_out), (c, c_out)):
        con.close()
        out.close()


if __name__ == "__main__":
    if len(sys.argv) > 3 and sys.argv[3] == "child":
        child(sys.argv[1], sys.argv[2])
    else:
        main(sys.argv[1], sys.argv[2])
