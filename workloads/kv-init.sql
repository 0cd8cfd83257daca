-- A key-value store: N keys, each with a 1 KB value.
CREATE TABLE kv (k INTEGER PRIMARY KEY, v BLOB NOT NULL);
WITH RECURSIVE c(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM c WHERE i < :n - 1)
INSERT INTO kv SELECT i, randomblob(1024) FROM c;
