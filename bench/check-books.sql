-- The books of a shop database, checked as the server's guard and the books test keep them: one
-- line per rule, the rule and the number of rows that break it (0 everywhere for sound books).
-- Run by make-shop.sh after it has written a history:  sqlite3 DB ".read bench/check-books.sql"
-- Amounts are compared in ten-thousandths, as the programs hold money.

CREATE TEMP TABLE derived (m INTEGER PRIMARY KEY, balance INTEGER, earned INTEGER, used INTEGER, available INTEGER,
                           spending INTEGER, uses INTEGER);
INSERT INTO derived
SELECT m, sum(balance), sum(earned), sum(used), sum(earned) - sum(used), sum(spending), sum(uses) FROM (
  SELECT PAut_ID AS m, round(SJMoney * 10000) AS balance, 0 AS earned, 0 AS used, 0 AS spending, 0 AS uses FROM P_VIPMoney
  UNION ALL
  SELECT PAut_ID, 0, round(P_Record * 10000), 0, 0, 0 FROM P_VIPRecord
  UNION ALL
  SELECT PAut_ID, round(coalesce(SJMoney, 0) * 10000), 0, round(P_Record * 10000), 0, 0 FROM P_VIPDHRecord
  UNION ALL
  SELECT v.Aut_ID, 0, round(r.AddRecord * 10000), 0, 0, 0 FROM P_VIPResumeVIP r JOIN P_VIP v ON v.P_VIP = r.RVIP
  UNION ALL
  SELECT VIPAut_ID, CASE WHEN VIPType = '储值卡' AND isPay = 0 THEN -round(Total * 10000) ELSE 0 END,
         round(coalesce(JRecord, 0) * 10000), 0, round(Total * 10000),
         CASE WHEN VIPType IN ('计次卡', '包年卡') THEN round(Amount * 10000) ELSE 0 END FROM D_YW)
GROUP BY m;

SELECT 'cards whose figures are not the sums of their rows', count(*)
FROM P_VIP v LEFT JOIN derived d ON d.m = v.Aut_ID
WHERE round(coalesce(v.VIPMoney, 0) * 10000) <> coalesce(d.balance, 0)
   OR round(coalesce(v.VIPRecord, 0) * 10000) <> coalesce(d.earned, 0)
   OR round(coalesce(v.VIPUseRecord, 0) * 10000) <> coalesce(d.used, 0)
   OR round(coalesce(v.VIPNoRecord, 0) * 10000) <> coalesce(d.available, 0)
   OR round(coalesce(v.VIPTotal, 0) * 10000) <> coalesce(d.spending, 0)
   OR round(coalesce(v.VIPUseTimes, 0) * 10000) <> coalesce(d.uses, 0);
SELECT 'rows of cards that do not exist', count(*) FROM derived WHERE m NOT IN (SELECT Aut_ID FROM P_VIP);
DROP TABLE derived;

CREATE TEMP TABLE takings (s INTEGER PRIMARY KEY, cash INTEGER);
INSERT INTO takings
SELECT s, sum(cash) FROM (
  SELECT BCAut_ID AS s, round(Total * 10000) AS cash FROM D_YW WHERE isPay = 0 AND VIPType IN ('积分卡', '折扣卡')
  UNION ALL
  SELECT BCAut_ID, round(P_Money * 10000) FROM P_VIPMoney WHERE BCAut_ID IS NOT NULL
  UNION ALL
  SELECT DitAut_ID, round(Total * 10000) FROM D_YW WHERE DitAut_ID IS NOT NULL)
GROUP BY s;
SELECT 'handed-over shifts whose cash is not what their rows took', count(*)
FROM D_PosBC b LEFT JOIN takings t ON t.s = b.Aut_ID
WHERE b.isJB = 1 AND (b.MoneyTotal IS NULL OR round(b.MoneyTotal * 10000) <> round(b.BCMoney * 10000) + coalesce(t.cash, 0));
DROP TABLE takings;

SELECT 'bills whose lines name more than one card, shift or way to pay', count(*) FROM (
  SELECT YID FROM D_YW GROUP BY YID
  HAVING count(DISTINCT VIPAut_ID) > 1 OR count(DISTINCT coalesce(BCAut_ID, -1)) > 1 OR count(DISTINCT isPay) > 1);
SELECT 'lines paid at the counter that name a pick-up shift', count(*) FROM D_YW WHERE isPay = 0 AND DitAut_ID IS NOT NULL;
SELECT 'lines paid at pick-up, picked up, without a shift that exists', count(*)
FROM D_YW WHERE isPay = 1 AND IOType = 2 AND (DitAut_ID IS NULL OR DitAut_ID NOT IN (SELECT Aut_ID FROM D_PosBC));
SELECT 'lines and top-ups in a shift that does not exist', count(*) FROM (
  SELECT BCAut_ID FROM D_YW WHERE BCAut_ID IS NOT NULL UNION ALL SELECT BCAut_ID FROM P_VIPMoney WHERE BCAut_ID IS NOT NULL)
WHERE BCAut_ID NOT IN (SELECT Aut_ID FROM D_PosBC);
SELECT 'stations with more than one open shift', count(*) FROM (SELECT NetMac FROM D_PosBC WHERE isJB = 0 GROUP BY NetMac HAVING count(*) > 1);
SELECT 'bills, pick-ups, movements and shifts dated after now', count(*) FROM (
  SELECT YDate AS at FROM D_YW UNION ALL SELECT EndDate FROM D_YW WHERE IOType = 2
  UNION ALL SELECT P_Date FROM P_VIPMoney UNION ALL SELECT P_Date FROM P_VIPRecord UNION ALL SELECT BeginDate FROM D_PosBC
  UNION ALL SELECT EndDate FROM D_PosBC UNION ALL SELECT JoinDate FROM P_VIP)
WHERE at > datetime('now', 'localtime');
SELECT 'cards of a branch or level that is no base type', count(*) FROM P_VIP
WHERE EFD NOT IN (SELECT TName FROM B_BaseType WHERE BType = '分店资料')
   OR VIPClass NOT IN (SELECT TName FROM B_BaseType WHERE BType = '会员等级');
SELECT 'lines and top-ups dated outside the shift they are booked to', count(*) FROM (
  SELECT YDate AS at, BCAut_ID AS s FROM D_YW WHERE BCAut_ID IS NOT NULL
  UNION ALL SELECT P_Date, BCAut_ID FROM P_VIPMoney WHERE BCAut_ID IS NOT NULL) x
JOIN D_PosBC b ON b.Aut_ID = x.s
WHERE x.at < b.BeginDate OR x.at > coalesce(b.EndDate, datetime('now', 'localtime'));
SELECT 'pick-ups paid in a shift other than the one of their time', count(*)
FROM D_YW l JOIN D_PosBC b ON b.Aut_ID = l.DitAut_ID
WHERE l.EndDate < b.BeginDate OR l.EndDate > coalesce(b.EndDate, datetime('now', 'localtime'));
