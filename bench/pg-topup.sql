-- The counter's top-up as one PostgreSQL transaction (pgbench -f): the movement and the balance,
-- the same two statements the server runs, over tables of the shop's columns and indexes.
\set member random(1, 100000)
\set amount random(100000, 1100000)
BEGIN;
INSERT INTO p_vipmoney (paut_id, p_vip, p_date, p_money, operator, sjmoney)
  VALUES (:member, 'P_V' || (:member - 1), now(), :amount / 10000.0, 'bench', :amount / 10000.0);
UPDATE p_vip SET vipmoney = vipmoney + :amount / 10000.0 WHERE aut_id = :member;
END;
