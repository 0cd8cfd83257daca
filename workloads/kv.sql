-- Zipfian keys (a few hot ones, scattered over the key space by permute):
-- nine reads of a 1 KB value for each write of a fresh one.
\set rank random_zipfian(0, :n - 1, 1.1)
\set k permute(:rank, :n)
\set op random(1, 10)
SELECT v FROM kv WHERE k = :k;
UPDATE kv SET v = randomblob(1024) WHERE k = :k AND :op = 10;
