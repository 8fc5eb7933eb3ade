-- The history of a shop of @days days with @members members: four shifts a day (two stations, an
-- early and a late one), @movements stored-value movements and @bills bills of three lines each,
-- spread evenly over the days, each in the shift of its time. The last shift of each station is
-- still open. Run by make-shop.sh with the sqlite3 command-line program after shop-members.sql.

WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < @days * 4)
INSERT INTO D_PosBC (Aut_ID, POSBC, Operator, BeginDate, EndDate, NetMac, MoneyTotal, BCMoney, uAut_ID, isJB)
SELECT i,
       CASE (i - 1) % 2 WHEN 0 THEN '早班' ELSE '晚班' END,
       '系统管理员',
       datetime('now', 'localtime', 'start of day', '-' || (@days - 1 - (i - 1) / 4) || ' days',
                CASE (i - 1) % 2 WHEN 0 THEN '+8 hours' ELSE '+15 hours' END),
       CASE WHEN i > @days * 4 - 4 AND (i - 1) % 2 = 1 THEN NULL
            ELSE datetime('now', 'localtime', 'start of day', '-' || (@days - 1 - (i - 1) / 4) || ' days',
                          CASE (i - 1) % 2 WHEN 0 THEN '+15 hours' ELSE '+22 hours' END) END,
       'STATION-' || (((i - 1) / 2) % 2),
       NULL, 500, '1',
       CASE WHEN i > @days * 4 - 4 AND (i - 1) % 2 = 1 THEN 0 ELSE 1 END
FROM n;

-- Top-ups: day d of the history, second s of the day (08:00 to 22:00), the shift of that time.
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < @movements),
     t(i, m, d, s) AS (SELECT i, (i * 104729) % @members + 1, (i - 1) * @days / @movements, 28800 + (i * 7919) % 50400 FROM n)
INSERT INTO P_VIPMoney (Aut_ID, PAut_ID, P_VIP, P_Date, VIPMoney, P_Money, TotalMoney, PRemark, EFD, Operator, PYID, PMemo,
                        SJMoney, BCAut_ID)
SELECT i, m, printf('V%07d', m),
       datetime('now', 'localtime', 'start of day', '-' || (@days - 1 - d) || ' days', '+' || s || ' seconds'),
       round((i % 2000) * 1.5, 4), (i % 10 + 1) * 100, round((i % 2000) * 1.5 + (i % 10 + 1) * 100, 4),
       CASE WHEN i % 20 = 0 THEN '退款' ELSE '充值' END,
       CASE WHEN m % 4 = 0 THEN '分店一' ELSE '总店' END,
       '系统管理员', printf('CZ%010d', i), '',
       (i % 10 + 1) * 100 + CASE WHEN i % 10 = 9 THEN 100 ELSE 0 END,
       d * 4 + (i % 2) * 2 + (s >= 54000) + 1
FROM t;

-- Bill b, its three lines: the items of the price list, the member's columns as they were.
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < @bills * 3),
     goods(g, gid, gname, gtype, price) AS (VALUES
       (0, 'G001', '西装', '干洗', 30), (1, 'G002', '衬衫', '水洗', 10), (2, 'G003', '羽绒服', '干洗', 45),
       (3, 'G004', '大衣', '干洗', 50), (4, 'G005', '裤子', '水洗', 12), (5, 'G006', '连衣裙', '干洗', 25),
       (6, 'G007', '毛衣', '水洗', 18), (7, 'G008', '皮衣', '皮具护理', 120), (8, 'G009', '窗帘', '水洗', 40),
       (9, 'G010', '床单', '水洗', 15), (10, 'G011', '领带', '干洗', 8), (11, 'G012', '运动鞋', '洗鞋', 20)),
     t(i, b, m, d, s, g) AS (
       SELECT i, (i - 1) / 3 + 1, (((i - 1) / 3 + 1) * 104729) % @members + 1, ((i - 1) / 3) * @days / @bills,
              28800 + (((i - 1) / 3 + 1) * 7919) % 50400, (i * 31) % 12 FROM n)
INSERT INTO D_YW (Aut_ID, AG_ID, BID, KID, GType, G_ID, G_Name, G_Unit, G_BarCode, G_PY, TypeName, MarkName, I_Price, S_Price,
                  P_Price, B_Price, XNum, PArea, MaxStoreNum, MinStoreNum, TCMoney, Contraint, UseTime, Remark, FLMoney, isCH,
                  VIPAut_ID, P_VIP, P_Code, VIPName, VIPType, VIPClass, VIPPWD, VIPRecord, VIPTotal, VIPUseRecord,
                  VIPNoRecord, VIPMoney, VIPTimes, VIPUseTimes, VIPImage, VIPDiscount, YID, YDate, Amount, YPrice, DisCount,
                  Total, JRecord, CColor, MRemark, isPay, IOType, DitAut_ID, EID, EName, EFD, EDep, Operator, isCal, JoinDate,
                  EndDate, DEFD, VIPBirthDate, CH, BCAut_ID)
SELECT t.i, t.g + 1, 1, t.i, goods.gtype, goods.gid, goods.gname, '件', '69' || printf('%011d', t.g), 'xz', goods.gtype, '',
       goods.price, goods.price, goods.price, goods.price, 0, CASE WHEN t.i % 6 = 0 THEN '袖口污渍;领口发黄' ELSE '' END, 0, 0,
       0, CASE WHEN t.i % 9 = 0 THEN '腰带' ELSE '' END, '', '', 1, 0,
       v.Aut_ID, v.P_VIP, v.P_Code, v.VIPName, v.VIPType, v.VIPClass, '', v.VIPRecord, v.VIPTotal, v.VIPUseRecord,
       v.VIPNoRecord, v.VIPMoney, v.VIPTimes, v.VIPUseTimes,
       CASE WHEN t.i % 8 = 0 THEN strftime('%Y%m%d%H%M%S', 'now', '-' || t.i || ' minutes') ELSE '' END, v.Discount,
       printf('XS%010d', t.b),
       datetime('now', 'localtime', 'start of day', '-' || (@days - 1 - t.d) || ' days', '+' || t.s || ' seconds'),
       1, goods.price, v.Discount, round(goods.price * v.Discount, 4), goods.price,
       substr('黑色白色蓝色灰色红色', (t.i % 5) * 2 + 1, 2), '', t.b % 5 = 0,
       CASE WHEN t.d < @days - 14 THEN 2 ELSE t.i % 3 END,
       CASE WHEN t.b % 5 = 0 AND t.d < @days - 14 THEN (t.d + 2) * 4 + (t.b % 2) * 2 + 1 END,
       printf('E%02d', t.b % 6), substr('小王小李小张小刘小陈小杨', (t.b % 6) * 2 + 1, 2), v.EFD,
       CASE WHEN t.d < @days - 14 THEN '系统管理员' ELSE '' END, '系统管理员', 0, v.JoinDate,
       datetime('now', 'localtime', 'start of day', '-' || (@days - 8 - t.d) || ' days', '+' || t.s || ' seconds'),
       v.VIPMobile, v.VIPBirthDate, printf('%06d', t.i % 1000000),
       t.d * 4 + (t.b % 2) * 2 + (t.s >= 54000) + 1
FROM t JOIN goods ON goods.g = t.g JOIN P_VIP v ON v.Aut_ID = t.m;
