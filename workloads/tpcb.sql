-- One TPC-B-like transaction: an account, its teller and branch, history.
\set branches greatest(:n / 100000, 1)
\set aid random(1, :n)
\set bid random(1, :branches)
\set tid random(1, :branches * 10)
\set delta random(-5000, 5000)
BEGIN;
UPDATE accounts SET abalance = abalance + :delta WHERE aid = :aid;
SELECT abalance FROM accounts WHERE aid = :aid;
UPDATE tellers SET tbalance = tbalance + :delta WHERE tid = :tid;
UPDATE branches SET bbalance = bbalance + :delta WHERE bid = :bid;
INSERT INTO history (tid, bid, aid, delta, mtime) VALUES (:tid, :bid, :aid, :delta, unixepoch());
COMMIT;
