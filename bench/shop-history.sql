-- The history of a shop of @days days up to now with @members members, as such a shop has it:
--   * four shifts a day (two stations, an early one from 08:00 and a late one from 15:00), the last
--     day's up to now (@lastday, the day whose opening has passed, and @span, the seconds since its
--     08:00, at most 14 hours); the last one of each station open, every other one handed over with
--     the cash its rows took;
--   * @bills bills of one to seven lines (2.7 on average), spread evenly over the days, each by a
--     member who had joined by then, chosen with a skew (a few cards come often, most seldom or
--     never: among the members of a day, the k-th in number order with a weight falling as
--     1/sqrt(k)), in the shift of its time; card @busy has @busybills of them; a bill is picked up
--     two to ten days later if that day has passed, a bill paid at pick-up in the shift of its
--     pick-up (DitAut_ID), and nothing is dated after now but the pick-up days still ahead;
--   * @movements top-ups and refunds (one in twenty) of stored-value cards, chosen the same way,
--     plus one opening deposit for every stored-value card that spends, large enough that no
--     balance ever goes below zero;
--   * @points points movements (top-up, referral and adjustment points);
--   * the books: each movement's balance before and after, in the order of time together with the
--     bills its card paid from the balance; every card's balance, spending, points and uses equal
--     to the sums of its movements and bill lines; every handed-over shift's cash the sum of what
--     its rows took (bench/check-books.sql checks it all).
-- Bill numbers, line keys and movement keys grow with time. Deterministic: the same parameters give
-- the same shop. Run by make-shop.sh with the sqlite3 command-line program after shop-members.sql.

-- A number in [0, 1) from a row number and a stream number.
-- h(i, k) = ((i * 2654435761 + k * 97531) % 4294967296) / 4294967296.0, written out below.

-- Shift i: day (i - 1) / 4, station ((i - 1) / 2) % 2, late when (i - 1) % 2 = 1. The last day's
-- late shifts begin only once 15:00 has passed; until then its early ones are the open ones.
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < @days * 4),
     o(i, open) AS (
       SELECT i, i > @days * 4 - 4 AND (i - 1) % 2 = CASE WHEN @span >= 25200 THEN 1 ELSE 0 END FROM n
       WHERE NOT (i > @days * 4 - 4 AND (i - 1) % 2 = 1 AND @span < 25200))
INSERT INTO D_PosBC (Aut_ID, POSBC, Operator, BeginDate, EndDate, NetMac, MoneyTotal, BCMoney, uAut_ID, isJB)
SELECT i,
       CASE (i - 1) % 2 WHEN 0 THEN '早班' ELSE '晚班' END,
       '系统管理员',
       datetime(@lastday, '-' || (@days - 1 - (i - 1) / 4) || ' days', CASE (i - 1) % 2 WHEN 0 THEN '+8 hours' ELSE '+15 hours' END),
       CASE WHEN open THEN NULL
            ELSE datetime(@lastday, '-' || (@days - 1 - (i - 1) / 4) || ' days',
                          CASE (i - 1) % 2 WHEN 0 THEN '+15 hours' ELSE '+22 hours' END) END,
       'STATION-' || (((i - 1) / 2) % 2),
       NULL, 500, '1',
       CASE WHEN open THEN 0 ELSE 1 END
FROM o;

-- The day a member joined, as shop-members.sql set it: member i the day before day (i - 1) % @days.
-- Bills: a day of the history (evenly), then a member who had joined by then, with the skew among
-- them (the members with residue r = (i - 1) % @days at most the day, in the order of their
-- numbers), a second of the day (08:00 to 22:00) and a number of lines.
CREATE TEMP TABLE gb0 (r INTEGER PRIMARY KEY, m INTEGER, d INTEGER, s INTEGER, n INTEGER);
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < @bills),
     u(i, d, u1, u3, u4) AS (
       SELECT i,
              CASE WHEN i <= @busybills THEN (@busy - 1) % @days + 1
                        + CAST(((i * 2654435761 + 2 * 97531) % 4294967296) / 4294967296.0 * (@days - 1 - (@busy - 1) % @days) AS INTEGER)
                   ELSE 1 + CAST(((i * 2654435761 + 2 * 97531) % 4294967296) / 4294967296.0 * (@days - 1) AS INTEGER) END,
              pow(((i * 2654435761 + 97531) % 4294967296) / 4294967296.0, 2),
              ((i * 2246822519 + 3 * 97531) % 4294967296) / 4294967296.0,
              ((i * 3266489917 + 4 * 97531) % 4294967296) / 4294967296.0
       FROM n),
     k(i, d, k, u3, u4) AS (SELECT i, d, CAST((@members / @days) * (d + 1) * u1 AS INTEGER), u3, u4 FROM u)
INSERT INTO gb0 (r, m, d, s, n)
SELECT i,
       CASE WHEN i <= @busybills THEN @busy ELSE (k / (d + 1)) * @days + k % (d + 1) + 1 END,
       d,
       28800 + CAST(u3 * CASE WHEN d = @days - 1 THEN @span ELSE 50400 END AS INTEGER),
       CASE WHEN u4 < 0.30 THEN 1 WHEN u4 < 0.55 THEN 2 WHEN u4 < 0.72 THEN 3 WHEN u4 < 0.84 THEN 4
            WHEN u4 < 0.92 THEN 5 WHEN u4 < 0.97 THEN 6 ELSE 7 END
FROM k;
-- Numbered in the order of time.
CREATE TEMP TABLE gb (b INTEGER PRIMARY KEY, m INTEGER, d INTEGER, s INTEGER, n INTEGER);
INSERT INTO gb (b, m, d, s, n) SELECT row_number() OVER (ORDER BY d, s, r), m, d, s, n FROM gb0 ORDER BY d, s, r;
DROP TABLE gb0;

-- Lines: the items of the price list; a stored-value card pays from its balance unless the bill
-- is paid at pick-up; points are a tenth of the amount; count and annual cards use one use a piece.
WITH RECURSIVE k(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM k WHERE x < 7),
     goods(g, gid, gname, gtype, price) AS (VALUES
       (0, 'G001', '西装', '干洗', 30), (1, 'G002', '衬衫', '水洗', 10), (2, 'G003', '羽绒服', '干洗', 45),
       (3, 'G004', '大衣', '干洗', 50), (4, 'G005', '裤子', '水洗', 12), (5, 'G006', '连衣裙', '干洗', 25),
       (6, 'G007', '毛衣', '水洗', 18), (7, 'G008', '皮衣', '皮具护理', 120), (8, 'G009', '窗帘', '水洗', 40),
       (9, 'G010', '床单', '水洗', 15), (10, 'G011', '领带', '干洗', 8), (11, 'G012', '运动鞋', '洗鞋', 20)),
     -- A bill is picked up whole, p days after it was made, at a second of that day, at one of the
     -- two stations; before the last day, else it is still waiting (received or ready).
     t(i, b, m, d, s, g, p, ps, done) AS (
       SELECT row_number() OVER (ORDER BY gb.b, k.x), gb.b, gb.m, gb.d, gb.s, (gb.b * 31 + k.x * 7) % 12,
              2 + gb.b % 9, 28800 + (gb.b * 7919) % 50400, gb.d + 2 + gb.b % 9 < @days - 1
       FROM gb JOIN k ON k.x <= gb.n)
INSERT INTO D_YW (Aut_ID, AG_ID, BID, KID, GType, G_ID, G_Name, G_Unit, G_BarCode, G_PY, TypeName, MarkName, I_Price, S_Price,
                  P_Price, B_Price, XNum, PArea, MaxStoreNum, MinStoreNum, TCMoney, Contraint, UseTime, Remark, FLMoney, isCH,
                  VIPAut_ID, P_VIP, P_Code, VIPName, VIPType, VIPClass, VIPPWD, VIPRecord, VIPTotal, VIPUseRecord,
                  VIPNoRecord, VIPMoney, VIPTimes, VIPUseTimes, VIPImage, VIPDiscount, YID, YDate, Amount, YPrice, DisCount,
                  Total, SFTotal, JRecord, CColor, MRemark, isPay, IOType, DitAut_ID, EID, EName, EFD, EDep, Operator, isCal,
                  JoinDate, EndDate, DEFD, VIPBirthDate, CH, BCAut_ID)
SELECT t.i, t.g + 1, 1, t.i, goods.gtype, goods.gid, goods.gname, '件', '69' || printf('%011d', t.g), 'xz', goods.gtype, '',
       goods.price, goods.price, goods.price, goods.price, 0, CASE WHEN t.i % 6 = 0 THEN '袖口污渍;领口发黄' ELSE '' END, 0, 0,
       0, CASE WHEN t.i % 9 = 0 THEN '腰带' ELSE '' END, '', '', 1, 0,
       v.Aut_ID, v.P_VIP, v.P_Code, v.VIPName, v.VIPType, v.VIPClass, '', 0, 0, 0, 0, 0, v.VIPTimes, 0,
       CASE WHEN t.i % 8 = 0 THEN printf('YW%010d', t.i) ELSE '' END, v.Discount,
       printf('XS%010d', t.b),
       datetime(@lastday, '-' || (@days - 1 - t.d) || ' days', '+' || t.s || ' seconds'),
       1, goods.price, v.Discount, round(goods.price * v.Discount, 2),
       CASE WHEN t.b % 5 = 0 AND NOT t.done THEN 0 ELSE round(goods.price * v.Discount, 2) END,
       CAST(goods.price * v.Discount AS INTEGER) / 10,
       substr('黑色白色蓝色灰色红色', (t.i % 5) * 2 + 1, 2), '', t.b % 5 = 0,
       CASE WHEN t.done THEN 2 ELSE t.i % 2 END,
       CASE WHEN t.b % 5 = 0 AND t.done THEN (t.d + t.p) * 4 + ((t.b / 2) % 2) * 2 + (t.ps >= 54000) + 1 END,
       printf('E%02d', t.b % 6), substr('小王小李小张小刘小陈小杨', (t.b % 6) * 2 + 1, 2), v.EFD,
       CASE WHEN t.done THEN '系统管理员' ELSE '' END, '系统管理员', 0, v.JoinDate,
       CASE WHEN t.done THEN datetime(@lastday, '-' || (@days - 1 - t.d - t.p) || ' days', '+' || t.ps || ' seconds')
            ELSE datetime(@lastday, '-' || (@days - 1 - t.d) || ' days', '+7 days', '+' || t.s || ' seconds') END,
       v.VIPMobile, v.VIPBirthDate, printf('%06d', t.i % 1000000),
       t.d * 4 + (t.b % 2) * 2 + (t.s >= 54000) + 1
FROM t JOIN goods ON goods.g = t.g JOIN P_VIP v ON v.Aut_ID = t.m;
DROP TABLE gb;

-- Stored-value top-ups and refunds: a day, then a member who had joined by then with the same
-- skew, kept when the card is a stored-value one (numbers whose last digit is 4 to 9).
CREATE TEMP TABLE gm0 (r INTEGER PRIMARY KEY, m INTEGER, at TEXT, amount REAL, credited REAL, remark TEXT);
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < @movements * 3),
     u(i, d, u1, u3) AS (
       SELECT i, 1 + CAST(((i * 3266489917 + 6 * 97531) % 4294967296) / 4294967296.0 * (@days - 1) AS INTEGER),
              pow(((i * 2246822519 + 5 * 97531) % 4294967296) / 4294967296.0, 2),
              ((i * 2654435761 + 7 * 97531) % 4294967296) / 4294967296.0
       FROM n),
     k(i, d, m, u3) AS (
       SELECT i, d, (CAST((@members / @days) * (d + 1) * u1 AS INTEGER) / (d + 1)) * @days
                    + CAST((@members / @days) * (d + 1) * u1 AS INTEGER) % (d + 1) + 1, u3 FROM u),
     v(i, m, d, u3) AS (SELECT row_number() OVER (ORDER BY i), m, d, u3 FROM k WHERE m % 10 >= 4 ORDER BY i LIMIT @movements)
INSERT INTO gm0 (r, m, at, amount, credited, remark)
SELECT i, m,
       datetime(@lastday, '-' || (@days - 1 - d) || ' days',
                '+' || (28800 + CAST(u3 * CASE WHEN d = @days - 1 THEN @span ELSE 50400 END AS INTEGER)) || ' seconds'),
       CASE WHEN i % 20 = 0 THEN -((i / 20) % 5 + 1) * 50 ELSE (i % 10 + 1) * 100 END,
       CASE WHEN i % 20 = 0 THEN -((i / 20) % 5 + 1) * 50 ELSE (i % 10 + 1) * 100 + CASE WHEN i % 10 = 9 THEN 100 ELSE 0 END END,
       CASE WHEN i % 20 = 0 THEN '退款' ELSE '充值' END
FROM v;
-- What each stored-value card pays from its balance, and its refunds: the opening deposit covers them.
CREATE TEMP TABLE spend (m INTEGER PRIMARY KEY, debits REAL, refunds REAL);
INSERT INTO spend (m, debits, refunds)
SELECT m, sum(debits), sum(refunds) FROM (
  SELECT VIPAut_ID AS m, sum(Total) AS debits, 0 AS refunds FROM D_YW WHERE VIPType = '储值卡' AND isPay = 0 GROUP BY VIPAut_ID
  UNION ALL
  SELECT m, 0, -sum(credited) FROM gm0 WHERE credited < 0 GROUP BY m)
GROUP BY m;
INSERT INTO gm0 (r, m, at, amount, credited, remark)
SELECT @movements + row_number() OVER (ORDER BY spend.m), spend.m, v.JoinDate,
       (CAST((debits + refunds) / 100 AS INTEGER) + 1) * 100, (CAST((debits + refunds) / 100 AS INTEGER) + 1) * 100, '制卡初始金额'
FROM spend JOIN P_VIP v ON v.Aut_ID = spend.m;

-- Numbered in the order of time, each in the shift of its time (an opening before the first
-- shift keeps none).
WITH o(k, m, at, amount, credited, remark) AS (
  SELECT row_number() OVER (ORDER BY at, r), m, at, amount, credited, remark FROM gm0)
INSERT INTO P_VIPMoney (Aut_ID, PAut_ID, P_VIP, P_Date, VIPMoney, P_Money, TotalMoney, PRemark, EFD, Operator, PYID, PMemo,
                        SJMoney, BCAut_ID)
SELECT o.k, o.m, v.P_VIP, o.at, 0, o.amount, 0, o.remark, v.EFD, '系统管理员', printf('CZ%010d', o.k), '', o.credited,
       CASE WHEN date(o.at) >= date(@lastday, '-' || (@days - 1) || ' days')
            THEN CAST(julianday(date(o.at)) - julianday(date(@lastday, '-' || (@days - 1) || ' days')) AS INTEGER) * 4
                 + (o.k % 2) * 2 + (time(o.at) >= '15:00:00') + 1 END
FROM o JOIN P_VIP v ON v.Aut_ID = o.m
ORDER BY o.k;
DROP TABLE gm0;

-- Each movement's balance before and after: every credit and every debit of the card in the order
-- of time (a bill's debit after a movement of the same second).
CREATE TEMP TABLE ev (m INTEGER, at TEXT, kind INTEGER, id INTEGER, delta REAL);
INSERT INTO ev SELECT PAut_ID, P_Date, 0, Aut_ID, SJMoney FROM P_VIPMoney;
INSERT INTO ev SELECT VIPAut_ID, YDate, 1, min(Aut_ID), -sum(Total) FROM D_YW WHERE VIPType = '储值卡' AND isPay = 0
  GROUP BY VIPAut_ID, YID;
CREATE TEMP TABLE after (id INTEGER PRIMARY KEY, balance REAL);
INSERT INTO after (id, balance)
SELECT id, b FROM (SELECT kind, id, round(sum(delta) OVER (PARTITION BY m ORDER BY at, kind, id ROWS UNBOUNDED PRECEDING), 2) AS b
                   FROM ev)
WHERE kind = 0;
UPDATE P_VIPMoney SET TotalMoney = after.balance, VIPMoney = round(after.balance - SJMoney, 2)
FROM after WHERE after.id = P_VIPMoney.Aut_ID;
DROP TABLE after;
DROP TABLE ev;

-- Points movements: top-up points, referral points and adjustments, chosen as the bills are.
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < @points),
     u(i, d, u1, u3) AS (
       SELECT i, 1 + CAST(((i * 2654435761 + 9 * 97531) % 4294967296) / 4294967296.0 * (@days - 1) AS INTEGER),
              pow(((i * 3266489917 + 8 * 97531) % 4294967296) / 4294967296.0, 2),
              ((i * 2246822519 + 10 * 97531) % 4294967296) / 4294967296.0
       FROM n),
     k(i, d, m, u3) AS (
       SELECT i, d, (CAST((@members / @days) * (d + 1) * u1 AS INTEGER) / (d + 1)) * @days
                    + CAST((@members / @days) * (d + 1) * u1 AS INTEGER) % (d + 1) + 1, u3 FROM u),
     o(k, m, at, pts, remark) AS (
       SELECT row_number() OVER (ORDER BY at, i), m, at, pts, remark FROM (
         SELECT i, m,
                datetime(@lastday, '-' || (@days - 1 - d) || ' days',
                         '+' || (28800 + CAST(u3 * CASE WHEN d = @days - 1 THEN @span ELSE 50400 END AS INTEGER))
                         || ' seconds') AS at,
                (i % 20 + 1) * 5 AS pts,
                CASE i % 3 WHEN 0 THEN '充值积分' WHEN 1 THEN '推荐积分' ELSE '积分调整' END AS remark
         FROM k))
INSERT INTO P_VIPRecord (Aut_ID, PAut_ID, PYID, P_VIP, P_Date, VIPRecord, P_Record, TotalRecord, PRemark, EFD, Operator, PMemo)
SELECT o.k, o.m, printf('JF%010d', o.k), v.P_VIP, o.at, 0, o.pts, 0, o.remark, v.EFD, '系统管理员', ''
FROM o JOIN P_VIP v ON v.Aut_ID = o.m
ORDER BY o.k;
-- Each points movement's points before and after, with the points its card's bills earned.
CREATE TEMP TABLE ev (m INTEGER, at TEXT, kind INTEGER, id INTEGER, delta REAL);
INSERT INTO ev SELECT PAut_ID, P_Date, 0, Aut_ID, P_Record FROM P_VIPRecord;
INSERT INTO ev SELECT VIPAut_ID, YDate, 1, min(Aut_ID), sum(JRecord) FROM D_YW GROUP BY VIPAut_ID, YID;
CREATE TEMP TABLE after (id INTEGER PRIMARY KEY, pts REAL);
INSERT INTO after (id, pts)
SELECT id, p FROM (SELECT kind, id, sum(delta) OVER (PARTITION BY m ORDER BY at, kind, id ROWS UNBOUNDED PRECEDING) AS p FROM ev)
WHERE kind = 0;
UPDATE P_VIPRecord SET TotalRecord = after.pts, VIPRecord = after.pts - P_Record FROM after WHERE after.id = P_VIPRecord.Aut_ID;
DROP TABLE after;
DROP TABLE ev;

-- Every card's figures are the sums of its movements and lines; a count card holds more uses
-- than it has taken.
CREATE TEMP TABLE sums (m INTEGER PRIMARY KEY, money REAL, total REAL, pts REAL, uses REAL);
INSERT INTO sums (m, money, total, pts, uses)
SELECT m, round(sum(money), 2), round(sum(total), 2), sum(pts), sum(uses) FROM (
  SELECT PAut_ID AS m, SJMoney AS money, 0 AS total, 0 AS pts, 0 AS uses FROM P_VIPMoney
  UNION ALL
  SELECT VIPAut_ID, CASE WHEN VIPType = '储值卡' AND isPay = 0 THEN -Total ELSE 0 END, Total, JRecord,
         CASE WHEN VIPType IN ('计次卡', '包年卡') THEN Amount ELSE 0 END FROM D_YW
  UNION ALL
  SELECT PAut_ID, 0, 0, P_Record, 0 FROM P_VIPRecord)
GROUP BY m;
UPDATE P_VIP SET VIPMoney = 0, VIPTotal = 0, VIPRecord = 0, VIPNoRecord = 0, VIPUseRecord = 0, VIPUseTimes = 0;
UPDATE P_VIP SET VIPMoney = sums.money, VIPTotal = sums.total, VIPRecord = sums.pts, VIPNoRecord = sums.pts,
                 VIPUseTimes = sums.uses,
                 VIPTimes = CASE WHEN VIPType IN ('计次卡', '包年卡') THEN max(coalesce(VIPTimes, 0), sums.uses + 20) ELSE VIPTimes END
FROM sums WHERE sums.m = P_VIP.Aut_ID;
DROP TABLE sums;
DROP TABLE spend;

-- Every handed-over shift's drawer holds what its rows took: the opening cash, its points and
-- discount cards' lines paid at the counter, its top-ups and the lines paid at pick-up in it.
CREATE TEMP TABLE takings (s INTEGER PRIMARY KEY, cash REAL);
INSERT INTO takings (s, cash)
SELECT s, sum(cash) FROM (
  SELECT BCAut_ID AS s, Total AS cash FROM D_YW WHERE isPay = 0 AND VIPType IN ('积分卡', '折扣卡')
  UNION ALL
  SELECT BCAut_ID, P_Money FROM P_VIPMoney WHERE BCAut_ID IS NOT NULL
  UNION ALL
  SELECT DitAut_ID, Total FROM D_YW WHERE DitAut_ID IS NOT NULL)
GROUP BY s;
UPDATE D_PosBC SET MoneyTotal = BCMoney WHERE isJB = 1;
UPDATE D_PosBC SET MoneyTotal = round(BCMoney + takings.cash, 2) FROM takings WHERE takings.s = D_PosBC.Aut_ID AND isJB = 1;
DROP TABLE takings;
