create table stock (id integer primary key, name varchar(20), price decimal(7,2), seen date);
create index stock_name on stock (name);
create index stock_seen on stock (seen);
insert into stock values (1, 'pen', 12.5, '2024-02-29'), (2, 'ink', 0.05, null), (3, 'pad', -3, '2023-01-31'),
  (4, '50%off', 7, null), (5, '50xoff', 8, null), (6, 'a''b;c', 1.25, null);
