-- The branding file tmp/Temp.db: one row of titles shown by the counter and the server.
CREATE TABLE DBOEM (
  Title TEXT(100),
  Version TEXT(50),
  Http TEXT(255),
  About MEMO,
  AboutImg LONGBINARY,
  TImg LONGBINARY
);
INSERT INTO DBOEM (Title, Version, Http, About) VALUES (
  '会员前台管理系统',
  '1.0',
  '',
  '会员前台管理系统：会员储值、积分、消费单据、取衣返工、交接班与报表。'
);

-- The tables a rebuild of an account set carries over, in order. Operators' rights are not
-- listed: the rebuild merges them onto the template's.
CREATE TABLE UpGradeTable (
  ordernum INTEGER NOT NULL,
  Name TEXT(50) NOT NULL
);
INSERT INTO UpGradeTable (ordernum, Name) VALUES
  (1, 'B_User'), (2, 'B_UserDeparment'), (3, 'Dit_BillID'), (4, 'B_AccountInf'),
  (5, 'B_Department'), (6, 'B_Bank'), (7, 'B_Store'), (8, 'B_Emp'), (9, 'B_GoodsType'),
  (10, 'B_Goods'), (11, 'B_GoodsDepPrice'), (12, 'L_FD'), (13, 'L_SaleOut'),
  (14, 'L_SaleOutDetail'), (15, 'D_SaleOut'), (16, 'D_SaleOutDetail'), (17, 'S_StoreGoodsSum'),
  (18, 'P_PosMaster'), (19, 'P_PosDetail'), (20, 'P_VIP'), (21, 'P_VIPGoodsList'),
  (22, 'P_VIPAddRecord'), (23, 'L_PBillFlow'), (24, 'P_BuyTotalDiscountRule'),
  (25, 'P_GoodsType'), (26, 'P_Goods'), (27, 'P_RecordDiscount'), (28, 'P_VIPMoney'),
  (29, 'P_VIPSet'), (30, 'P_VIPMoneyCL'),
  -- where the headquarters link's downloads stand in the set
  (31, 'LinkWatermark'), (32, 'LinkRetake');
