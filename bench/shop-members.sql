-- Members @first to @first + @count - 1 as a shop of some years holds them: every column the card
-- editor fills, Chinese names and addresses, phone and identity numbers, balances and points, the
-- joining dates spread over the @days days before @lastday, three branches and three levels, which
-- the base types get when they lack them. Run by make-shop.sh with the sqlite3 command-line program
-- (.parameter set @first ..., @count, @days, @lastday, @given: the characters of given names).
WITH RECURSIVE n(i) AS (SELECT @first UNION ALL SELECT i + 1 FROM n WHERE i < @first + @count - 1)
INSERT INTO P_VIP (Aut_ID, P_VIP, P_Code, VIPName, VIPType, VIPClass, VIPPWD, VIPYH, VIPStatus, VIPRecord, VIPTotal,
                   VIPUseRecord, VIPNoRecord, VIPMoney, VIPTimes, VIPUseTimes, VIPUpgrad, VIPSex, VIPTel, VIPMobile,
                   VIPAdress, VIPCardType, VIPCardNo, VIPBirthDate, VIPWork, VIPMajor, VIPRemark, Discount, JoinDate,
                   isXQ, EndDate, ResumeVIP, EFD, VIPImage, VIPNMonth, VIPNDay)
SELECT i,
       printf('V%07d', i),
       printf('%010d', (i * 7919) % 9999999967),
       -- A surname of the hundred commonest, the common ones more often, and one or two given
       -- characters of 130: names repeat as often as in a town, not every few hundred cards.
       substr('王李张刘陈杨黄赵吴周徐孙马朱胡郭何高林罗郑梁谢宋唐许韩冯邓曹彭曾肖田董袁潘于蒋蔡余杜叶程苏魏吕丁任沈姚卢姜崔钟谭'
              || '陆汪范金石廖贾夏韦付方白邹孟熊秦邱江尹薛闫段雷侯龙史陶黎贺顾毛郝龚邵万钱严覃武戴莫孔向汤',
              1 + CAST(pow(((i * 2654435761 + 11) % 4294967296) / 4294967296.0, 1.7) * 100 AS INTEGER), 1)
           || substr(@given, 1 + CAST(((i * 2246822519 + 13) % 4294967296) / 4294967296.0 * 130 AS INTEGER), 1)
           || CASE WHEN ((i * 3266489917 + 17) % 4294967296) / 4294967296.0 < 0.3 THEN ''
                   ELSE substr(@given, 1 + CAST(((i * 668265263 + 19) % 4294967296) / 4294967296.0 * 130 AS INTEGER), 1) END,
       CASE i % 10 WHEN 0 THEN '计次卡' WHEN 1 THEN '积分卡' WHEN 2 THEN '折扣卡' WHEN 3 THEN '包年卡' ELSE '储值卡' END,
       CASE WHEN i % 7 = 0 THEN '金卡会员' WHEN i % 7 = 3 THEN '银卡会员' ELSE '普通会员' END,
       '', '',
       CASE WHEN i % 50 = 0 THEN '停止使用' ELSE '正常使用' END,
       (i % 5000) * 1.5, round((i % 9000) * 3.25, 4), i % 700, (i % 5000) * 1.5 - i % 700, round((i % 3000) + 0.35, 4),
       CASE WHEN i % 10 = 0 THEN 20 ELSE 0 END, CASE WHEN i % 10 = 0 THEN i % 20 ELSE 0 END,
       '不升级',
       CASE i % 2 WHEN 0 THEN '女' ELSE '男' END,
       printf('0571-%08d', (i * 31) % 100000000),
       printf('13%09d', i),
       '浙江省杭州市' || substr('西湖上城拱墅滨江萧山余杭', (i % 6) * 2 + 1, 2) || '区文三路' || (i % 300 + 1) || '号',
       '身份证',
       printf('3301%02d19%02d%02d%02d%04d', i % 90 + 10, 50 + i % 50, i % 12 + 1, i % 28 + 1, i % 10000),
       date('now', 'localtime', '-' || (7000 + i % 18000) || ' days') || ' 00:00:00',
       substr('杭州天远科技有限公司西湖区人民医院浙江大学', (i % 3) * 8 + 1, 8),
       substr('职员教师医生工程师', (i % 4) * 2 + 1, 2),
       CASE WHEN i % 9 = 0 THEN '老顾客，真丝衣物手洗' ELSE '' END,
       CASE WHEN i % 7 = 0 THEN 0.85 WHEN i % 7 = 3 THEN 0.95 ELSE 1 END,
       datetime(@lastday, '-' || (@days - (i - 1) % @days) || ' days', '+' || (32400 + i % 36000) || ' seconds'),
       CASE WHEN i % 10 = 3 THEN 1 ELSE 0 END,
       CASE WHEN i % 10 = 3 THEN date('now', 'localtime', '+' || (i % 400 - 30) || ' days') || ' 00:00:00' END,
       CASE WHEN i % 11 = 0 AND i > 1 THEN printf('V%07d', i - 1) ELSE '' END,
       CASE WHEN ((i * 374761393 + 23) % 4294967296) / 4294967296.0 < 0.6 THEN '总店'
            WHEN ((i * 374761393 + 23) % 4294967296) / 4294967296.0 < 0.8 THEN '文三路店' ELSE '城西店' END,
       CASE WHEN i % 10 = 5 THEN printf('V%07d.bmp', i) ELSE '' END,
       i % 12 + 1, i % 30 + 1
FROM n;

-- The branches and levels the cards name are base types of the shop, as the card editor offers them.
INSERT INTO B_BaseType (BType, TID, TName, TRemark)
SELECT t.BType, t.TID, t.TName, ''
FROM (SELECT '分店资料' AS BType, '01' AS TID, '文三路店' AS TName UNION ALL SELECT '分店资料', '02', '城西店'
      UNION ALL SELECT '会员等级', '02', '银卡会员' UNION ALL SELECT '会员等级', '03', '金卡会员') AS t
WHERE NOT EXISTS (SELECT 1 FROM B_BaseType b WHERE b.BType = t.BType AND (b.TName = t.TName OR b.TID = t.TID));
