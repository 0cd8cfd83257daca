-- A customer's last orders through the secondary index, joined to the
-- customer, and a new order.
\set c random(1, greatest(:n / 10, 1))
SELECT o.id, o.total, c.name FROM orders o JOIN customers c ON c.id = o.customer
 WHERE o.customer = :c ORDER BY o.placed DESC LIMIT 5;
INSERT INTO orders (customer, total, placed) VALUES (:c, :c % 1000, unixepoch());
