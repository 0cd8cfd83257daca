\set k random(0, :n / 10 - 1)
SELECT v FROM items WHERE k = :k LIMIT 1;
