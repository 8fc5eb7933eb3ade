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
