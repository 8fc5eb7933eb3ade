-- The rows a new shop starts with; run after shop-tables.sql to make template/QMTemplate.
-- qminit copies the template to Data/DEZire.db and sets the password of operator 00.

-- Database version mark: both programs require 5 in the first row.
INSERT INTO S_Sys (Aut_ID, IIT) VALUES (1, 5);

-- The company record; the options window fills it in.
INSERT INTO B_AccountInf (Aut_ID, AName, CompanyName, CompanyAddr, CompanyTel, CompanyFax, Remark)
VALUES (1, '', '', '', '', '', '');

-- The head shop is the one branch, as data clearing re-creates it; one member level to start with.
INSERT INTO B_BaseType (BType, TID, TName, TRemark) VALUES
  ('分店资料', '00', '总店', ''),
  ('会员等级', '01', '普通会员', '');

-- The system operator; qminit sets the password (an empty one never verifies).
INSERT INTO B_User (U_ID, U_Name, U_PWD, U_Right, isSys) VALUES ('00', '系统管理员', '', 0, 1);

-- The functions that rights are granted for, in the order of the rights lists.
INSERT INTO S_Model (M_ID, MType, MName, MTag) VALUES
  ('01', '系统管理', '更换操作员', '1001'),
  ('02', '系统管理', '修改密码', '1002'),
  ('03', '系统管理', '系统参数', '1003'),
  ('04', '系统管理', '操作员管理', '1004'),
  ('05', '营业基础', '资料分类', '2001'),
  ('06', '营业基础', '消费项目', '2002'),
  ('07', '营业基础', '往来单位', '2003'),
  ('08', '营业基础', '员工资料', '2004'),
  ('09', '营业基础', '会员登记', '2005'),
  ('10', '系统管理', '升级设置', '2006'),
  ('11', '业务操作', '会员结算', '2007'),
  ('12', '业务操作', '会员消费', '3002'),
  ('13', '业务操作', '积分兑换', '3003'),
  ('14', '业务操作', '加减积分', '3004'),
  ('15', '业务操作', '会员充值', '3005'),
  ('16', '业务操作', '提醒备注', '3006'),
  ('17', '业务操作', '批量充值', '3007'),
  ('18', '业务操作', '当班/交班', '3008');

-- Points rules, the single row: one point per unit of money, referral credits off until set.
INSERT INTO P_VIPRule (Aut_ID, RecordMoney, ResumeVIPType, ResumeVIPRecord, VIPRecord, VIPAddRecord,
                       CHRecordType, RecordType)
VALUES (1, 1, 0, 0, 100, 0, 0, 0);

-- Value lists the client reads, in entry order (Aut_ID). The first entry is a new record's default.
INSERT INTO S_Dit (FieldName, FieldTitle, ShowOrder) VALUES
  ('VIPtype', '储值卡', 1),
  ('VIPtype', '计次卡', 2),
  ('VIPtype', '包年卡', 3),
  ('VIPtype', '积分卡', 4),
  ('VIPtype', '折扣卡', 5),
  ('VIPStatus', '正常使用', 1),
  ('VIPStatus', '停止使用', 2),
  ('VIPUpgrade', '不升级', 1),
  ('VIPUpgrade', '自动升级', 2),
  ('VIPCardType', '身份证', 1),
  ('VIPCardType', '驾驶证', 2),
  ('VIPCardType', '护照', 3),
  ('VIPCardType', '军官证', 4),
  ('VIPCardType', '其他', 5),
  ('VIPMoney', '现金充值', 1),
  ('VIPMoney', '银行卡充值', 2),
  ('VIPMoney', '转账充值', 3),
  ('VIPMoney', '赠送金额', 4),
  ('VIPRecord', '手工加分', 1),
  ('VIPRecord', '手工减分', 2),
  ('VIPRecord', '活动赠送', 3),
  ('VIPRecord', '积分调整', 4),
  ('VIPDHRecord', '积分换赠品', 1),
  ('VIPDHRecord', '积分换储值', 2),
  ('POSBC', '早班', 1),
  ('POSBC', '中班', 2),
  ('POSBC', '晚班', 3),
  ('Gtype', '干洗', 1),
  ('Gtype', '水洗', 2),
  ('Gtype', '熨烫', 3),
  ('Gtype', '皮具护理', 4),
  ('Gtype', '织补', 5),
  ('Gtype', '其他服务', 6),
  ('VCType', '供应商', 1),
  ('VCType', '客户', 2),
  ('VCType', '其他', 3),
  ('Sex', '男', 1),
  ('Sex', '女', 2),
  ('Marry', '未婚', 1),
  ('Marry', '已婚', 2),
  ('Fall', '全部', 1);

-- Tables whose rows the repair carries over from the old database. The version mark, the
-- function list, the value lists and this list itself always come from the template.
INSERT INTO S_UpgradeTable (TableName) VALUES
  ('B_AccountInf'),
  ('B_BaseType'),
  ('B_Emp'),
  ('B_Goods'),
  ('B_VC'),
  ('B_User'),
  ('B_UserRight'),
  ('B_UserRPRight'),
  ('S_Rep'),
  ('S_RepFilter'),
  ('S_FrmFilter'),
  ('P_VIP'),
  ('P_VIPMoney'),
  ('P_VIPRecord'),
  ('P_VIPDHRecord'),
  ('P_VIPResumeVIP'),
  ('P_VIPUpgrade'),
  ('P_VIPRule'),
  ('D_YW'),
  ('D_YWNo'),
  ('D_PosBC'),
  ('D_XFMaster'),
  ('D_XFMasterRoom');

-- The reports a new shop starts with (the report designer edits them). Each report's columns are
-- laid out in the counter's dictionary (dit_Grid) under its FrmName; consumption lines are BID 1.
INSERT INTO S_Rep (iTag, RID, RName, FrmName, sWhere, sOrder, sDate, SQL0, iClass, FDField) VALUES
  ('501', 'R501', '消费明细', 'FrmRep501', 'BID = 1', 'order by YDate', 'YDate',
   'select YID, YDate, P_VIP, VIPName, G_Name, GType, Amount, YPrice, Total, SFTotal, EName, Operator, EFD from D_YW',
   '营业报表', 'EFD'),
  ('502', 'R502', '消费项目汇总', 'FrmRep502', 'BID = 1', 'group by G_Name, GType order by sum(Total) desc', 'YDate',
   'select G_Name, GType, count(*) as Lines, sum(Amount) as Amount, sum(Total) as Total, sum(SFTotal) as SFTotal from D_YW',
   '营业报表', 'EFD'),
  ('503', 'R503', '每日营业额', 'FrmRep503', 'BID = 1', 'group by Left(YDate, 10) order by Left(YDate, 10)', 'YDate',
   'select Left(YDate, 10) as YDay, count(distinct YID) as Bills, count(*) as Lines, sum(Total) as Total, sum(SFTotal) as SFTotal from D_YW',
   '营业报表', 'EFD'),
  ('504', 'R504', '充值明细', 'FrmRep504', '', 'order by P_Date', 'P_Date',
   'select P_VIP, P_Date, P_Money, SJMoney, TotalMoney, PRemark, Operator, EFD from P_VIPMoney',
   '会员报表', 'EFD'),
  ('505', 'R505', '积分明细', 'FrmRep505', '', 'order by P_Date', 'P_Date',
   'select * from (select P_VIP, P_Date, P_Record, TotalRecord, PRemark, Operator, EFD from P_VIPRecord'
   || ' union all select P_VIP, YDate, JRecord, null, ''消费积分 '' & YID, Operator, EFD from D_YW where BID = 1 and JRecord <> 0'
   || ' union all select P_VIP, P_Date, -P_Record, null, PRemark, Operator, EFD from P_VIPDHRecord'
   || ' union all select RVIP, CalTime, AddRecord, null, ''推荐积分 '' & VIP, null, null from P_VIPResumeVIP) as R',
   '会员报表', 'EFD');

INSERT INTO S_RepFilter (RID, iOrder, FieldName, FieldTitle, DataType, iWidth) VALUES
  ('R501', 1, 'P_VIP', '会员卡号', 1, 120),
  ('R501', 2, 'G_Name', '消费项目', 1, 120),
  ('R501', 3, 'Operator', '操作员', 1, 120),
  ('R502', 1, 'GType', '项目类别', 1, 120),
  ('R504', 1, 'P_VIP', '会员卡号', 1, 120),
  ('R504', 2, 'Operator', '操作员', 1, 120),
  ('R505', 1, 'P_VIP', '会员卡号', 1, 120);

-- The member list's filter panel (条件查找): card, name, mobile and swipe code.
INSERT INTO S_FrmFilter (RID, iOrder, FieldName, FieldTitle, DataType, iWidth) VALUES
  ('FrmBaseVIP', 1, 'P_VIP', '会员卡号', 1, 120),
  ('FrmBaseVIP', 2, 'VIPName', '会员姓名', 1, 120),
  ('FrmBaseVIP', 3, 'VIPMobile', '手机号码', 1, 120),
  ('FrmBaseVIP', 4, 'P_Code', '磁卡号', 1, 120);
