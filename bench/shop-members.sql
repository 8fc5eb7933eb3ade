-- Members @first to @first + @count - 1 as a shop of some years holds them: every column the card
-- editor fills, Chinese names and addresses, phone and identity numbers, balances and points, the
-- joining dates spread over the @days days before today. Run by make-shop.sh with the sqlite3
-- command-line program (.parameter set @first ..., .parameter set @count ..., .parameter set @days ...).
WITH RECURSIVE n(i) AS (SELECT @first UNION ALL SELECT i + 1 FROM n WHERE i < @first + @count - 1)
INSERT INTO P_VIP (Aut_ID, P_VIP, P_Code, VIPName, VIPType, VIPClass, VIPPWD, VIPYH, VIPStatus, VIPRecord, VIPTotal,
                   VIPUseRecord, VIPNoRecord, VIPMoney, VIPTimes, VIPUseTimes, VIPUpgrad, VIPSex, VIPTel, VIPMobile,
                   VIPAdress, VIPCardType, VIPCardNo, VIPBirthDate, VIPWork, VIPMajor, VIPRemark, Discount, JoinDate,
                   isXQ, EndDate, ResumeVIP, EFD, VIPImage, VIPNMonth, VIPNDay)
SELECT i,
       printf('V%07d', i),
       printf('%010d', (i * 7919) % 9999999967),
       substr('王李张刘陈杨黄赵吴周徐孙马朱胡郭何高林罗', i % 20 + 1, 1)
           || substr('伟芳娜敏静丽强磊军洋勇艳杰娟涛明超秀霞平刚桂', (i / 20) % 24 + 1, 1)
           || CASE WHEN i % 3 = 0 THEN '' ELSE substr('英华玉兰红梅春文', i % 8 + 1, 1) END,
       CASE i % 10 WHEN 0 THEN '计次卡' WHEN 1 THEN '积分卡' WHEN 2 THEN '折扣卡' WHEN 3 THEN '包年卡' ELSE '储值卡' END,
       CASE WHEN i % 7 = 0 THEN '金卡会员' ELSE '普通会员' END,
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
       CASE WHEN i % 7 = 0 THEN 0.85 ELSE 1 END,
       datetime('now', 'localtime', 'start of day', '-' || (@days - (i - 1) % @days) || ' days', '+' || (32400 + i % 36000) || ' seconds'),
       CASE WHEN i % 10 = 3 THEN 1 ELSE 0 END,
       CASE WHEN i % 10 = 3 THEN date('now', 'localtime', '+' || (i % 400 - 30) || ' days') || ' 00:00:00' END,
       CASE WHEN i % 11 = 0 AND i > 1 THEN printf('V%07d', i - 1) ELSE '' END,
       CASE WHEN i % 4 = 0 THEN '分店一' ELSE '总店' END,
       CASE WHEN i % 10 = 5 THEN printf('V%07d.bmp', i) ELSE '' END,
       i % 12 + 1, i % 30 + 1
FROM n;
