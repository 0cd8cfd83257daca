-- A JSON document store: N documents, an index on one field.
CREATE TABLE docs (id INTEGER PRIMARY KEY, body TEXT NOT NULL);
CREATE INDEX docs_user ON docs(body ->> '$.user');
WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < :n)
INSERT INTO docs SELECT i, json_object('user', i % 1000, 'kind', 'note', 'tags',
                                       json_array('a', 'b'), 'text', printf('%.200c', 'x'))
  FROM c;
