-- The built-in schema with N items as the seed lays them out: item i
-- (1 .. N) keyed i % (N / 10), in buckets of 100, each bucket before its
-- items. Measures a script against the built-in workloads.
CREATE TABLE buckets (id INTEGER PRIMARY KEY, tag TEXT NOT NULL UNIQUE);
CREATE TABLE items (id INTEGER PRIMARY KEY, k INTEGER NOT NULL,
                    v INTEGER NOT NULL,
                    bucket INTEGER NOT NULL REFERENCES buckets(id));
CREATE INDEX items_k ON items(k);
CREATE INDEX items_bucket ON items(bucket);
WITH RECURSIVE c(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM c WHERE i < (:n + 99) / 100 - 1)
INSERT INTO buckets(id, tag) SELECT i + 1, 'bucket-' || i FROM c;
WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < :n)
INSERT INTO items(id, k, v, bucket) SELECT i, i % (:n / 10), i, (i - 1) / 100 + 1 FROM c;
