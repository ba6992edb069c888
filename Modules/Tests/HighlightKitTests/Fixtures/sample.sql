-- Users.
CREATE TABLE users (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL
);

SELECT id, name FROM users WHERE id = 42 AND name <> 'x';
