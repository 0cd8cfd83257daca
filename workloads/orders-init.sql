-- Customers and their orders: N / 10 customers, N orders, a secondary
-- index on the orders' customer.
CREATE TABLE customers (id INTEGER PRIMARY KEY, name TEXT NOT NULL, region INTEGER NOT NULL);
CREATE TABLE orders (id INTEGER PRIMARY KEY, customer INTEGER NOT NULL REFERENCES customers(id),
                     total INTEGER NOT NULL, placed INTEGER NOT NULL);
CREATE INDEX orders_customer ON orders(customer);
WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < max(:n / 10, 1))
INSERT INTO customers SELECT i, 'customer ' || i, i % 20 FROM c;
WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < :n)
INSERT INTO orders SELECT i, (i * 7919) % max(:n / 10, 1) + 1, i % 1000, i FROM c;
