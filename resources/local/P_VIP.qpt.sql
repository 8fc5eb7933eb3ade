-- The member import template shipped as Exel/P_VIP.qpt, for the sample sheet Exel/P_VIP.xlsx
-- beside it: the empty template with the member list's columns.
.read INTMP.sql
UPDATE TINF SET Caption = '会员资料导入', Remark = '样表 Exel/P_VIP.xlsx：第 1 行是标题，从第 2 行起每行一位会员。', TableName = 'P_VIP';
INSERT INTO TmpXLS (XColTitle, XCol) VALUES
  ('会员卡号', 1),
  ('姓名', 2),
  ('卡类型', 3),
  ('会员等级', 4),
  ('性别', 5),
  ('手机', 6),
  ('电话', 7),
  ('生日', 8),
  ('证件类型', 9),
  ('证件号码', 10),
  ('地址', 11),
  ('入会日期', 12),
  ('所属分店', 13),
  ('备注', 14);
INSERT INTO TmpIN (Field) VALUES
  ('P_VIP'),
  ('VIPName'),
  ('VIPType'),
  ('VIPClass'),
  ('VIPSex'),
  ('VIPMobile'),
  ('VIPTel'),
  ('VIPBirthDate'),
  ('VIPCardType'),
  ('VIPCardNo'),
  ('VIPAdress'),
  ('JoinDate'),
  ('EFD'),
  ('VIPRemark'),
  ('VIPStatus');
-- A card imported is in use; its balance, points and password are never taken from a sheet.
INSERT INTO ININF (Field, XColTitle, XCol, FTableName, KeyField, ValueField) VALUES
  ('P_VIP', '会员卡号', 1, '', '', ''),
  ('VIPName', '姓名', 2, '', '', ''),
  ('VIPType', '卡类型', 3, '', '', ''),
  ('VIPClass', '会员等级', 4, '', '', ''),
  ('VIPSex', '性别', 5, '', '', ''),
  ('VIPMobile', '手机', 6, '', '', ''),
  ('VIPTel', '电话', 7, '', '', ''),
  ('VIPBirthDate', '生日', 8, '', '', ''),
  ('VIPCardType', '证件类型', 9, '', '', ''),
  ('VIPCardNo', '证件号码', 10, '', '', ''),
  ('VIPAdress', '地址', 11, '', '', ''),
  ('JoinDate', '入会日期', 12, '', '', ''),
  ('EFD', '所属分店', 13, '', '', ''),
  ('VIPRemark', '备注', 14, '', '', ''),
  ('VIPStatus', '', 0, '正常使用', '', '');
