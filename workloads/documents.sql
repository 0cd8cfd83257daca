-- A document by id, one field changed in place, and a user's documents by
-- the indexed field.
\set id random(1, :n)
\set user random(0, 999)
SELECT body ->> '$.kind', json_array_length(body, '$.tags') FROM docs WHERE id = :id;
UPDATE docs SET body = json_set(body, '$.seen', :user) WHERE id = :id;
SELECT count(*) FROM docs WHERE body ->> '$.user' = :user;
