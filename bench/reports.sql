-- Report definitions of the kinds a shop's manager runs, for the report figures when the shop has
-- none of its own: detail lists over a period, sums by day, by item and by branch. Run by
-- bench/run.sh with the sqlite3 command-line program into a shop whose S_Rep is empty.
INSERT INTO S_Rep (iTag, RID, RName, FrmName, iClass, SQL0, sDate, sWhere, sOrder, FDField) VALUES
  ('901', 'B901', '充值明细', 'RepB901', '会员',
   'select P_VIP, P_Date, P_Money, SJMoney, TotalMoney, PRemark, EFD, Operator from P_VIPMoney', 'P_Date', '',
   'order by P_Date', 'EFD'),
  ('902', 'B902', '充值日汇总', 'RepB902', '会员',
   'select Format(P_Date, ''yyyy-mm-dd'') as 日期, count(*) as 笔数, sum(P_Money) as 充值金额, sum(SJMoney) as 实收金额 from P_VIPMoney',
   'P_Date', '', 'group by Format(P_Date, ''yyyy-mm-dd'') order by 1', 'EFD'),
  ('903', 'B903', '分店充值', 'RepB903', '会员',
   'select EFD, count(*) as 笔数, sum(P_Money) as 充值金额, sum(P_Money) - sum(SJMoney) as 赠送金额 from P_VIPMoney', 'P_Date',
   'PRemark = ''充值'' or PRemark = ''退款''', 'group by EFD order by EFD', ''),
  ('904', 'B904', '营业明细', 'RepB904', '营业',
   'select YID, YDate, P_VIP, VIPName, G_Name, Amount, YPrice, Total, isPay from D_YW', 'YDate', '', 'order by YDate', ''),
  ('905', 'B905', '项目销售汇总', 'RepB905', '营业',
   'select G_ID, G_Name, sum(Amount) as 件数, sum(Total) as 金额, max(YPrice) - min(YPrice) as 价差 from D_YW', 'YDate', '',
   'group by G_ID, G_Name order by 金额 desc', '');
