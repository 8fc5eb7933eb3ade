-- The counter's bill save as one PostgreSQL transaction (pgbench -f): the shift still open, the bill
-- number unused, two stored-value lines, the card's balance and spending.
\set member random(1, 100000)
\set amount random(10000, 510000)
\set number random(1, 1000000000000)
BEGIN;
UPDATE d_posbc SET isjb = isjb WHERE aut_id = 1 AND isjb = 0;
UPDATE d_yw SET yid = yid WHERE yid = 'BN' || :number;
INSERT INTO d_yw (yid, bid, kid, vipaut_id, p_vip, viptype, ispay, total, jrecord, amount, yprice, discount, bcaut_id, g_id, g_name, ydate, operator)
  VALUES ('BN' || :number, 1, 1, :member, 'P_V' || (:member - 1), '储值卡', 0, :amount / 10000.0, 0, 1, :amount / 10000.0, 1, 1, 'G01', '衬衫', now(), 'bench');
INSERT INTO d_yw (yid, bid, kid, vipaut_id, p_vip, viptype, ispay, total, jrecord, amount, yprice, discount, bcaut_id, g_id, g_name, ydate, operator)
  VALUES ('BN' || :number, 1, 2, :member, 'P_V' || (:member - 1), '储值卡', 0, :amount / 10000.0, 0, 1, :amount / 10000.0, 1, 1, 'G01', '衬衫', now(), 'bench');
UPDATE p_vip SET vipmoney = vipmoney - :amount / 5000.0, viptotal = viptotal + :amount / 5000.0 WHERE aut_id = :member;
END;
