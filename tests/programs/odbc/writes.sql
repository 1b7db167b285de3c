create table orders (region varchar(4), num integer, amount decimal(7,2), due timestamp, note text,
  primary key (region, num));
insert into orders values ('n;}', 1, 1.5, '2024-01-01 08:00:00', 'kept');
