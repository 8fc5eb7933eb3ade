-- The shop database: every table of Data/DEZire.db. The build runs this file, then
-- shop-template.sql, to make template/QMTemplate; tests read the tables from that template.
--
-- Declared types keep the Jet type names, so field descriptions can be derived from them
-- (SqliteDb.h has the mapping):
--   TEXT(n)      text of at most n characters: COLLATE NOCASE as Jet compares text, and a CHECK
--                refusing longer text as Jet does
--   LONGTEXT     memo (a Jet synonym of MEMO; the name MEMO would give numeric affinity)
--   INTEGER      32-bit integer; INTEGER PRIMARY KEY AUTOINCREMENT is an auto number, never reused
--   CURRENCY     stored REAL, rounded half to even to four places where it leaves the database
--   BIT          yes/no, 1/0, never empty, false by default
--   DATETIME     text "YYYY-MM-DD HH:MM:SS", so text order is time order; other shapes are refused
--   DOUBLE       64-bit float
--   LONGBINARY   OLE object (blob)
-- No relation is enforced; the programs keep the links. Columns that the programs fill from
-- wider ones are widened (operator names, movement numbers, password hashes, joined pick lists).


CREATE TABLE B_AccountInf (
  Aut_ID INTEGER PRIMARY KEY AUTOINCREMENT,
  A_ID INTEGER,
  AName TEXT(50) COLLATE NOCASE CHECK (length(AName) <= 50),
  CompanyName TEXT(50) COLLATE NOCASE CHECK (length(CompanyName) <= 50),
  CompanyAddr TEXT(50) COLLATE NOCASE CHECK (length(CompanyAddr) <= 50),
  CompanyTel TEXT(20) COLLATE NOCASE CHECK (length(CompanyTel) <= 20),
  CompanyFax TEXT(20) COLLATE NOCASE CHECK (length(CompanyFax) <= 20),
  isStoreMinus BIT NOT NULL DEFAULT 0,
  ClientPriceWay TEXT(50) COLLATE NOCASE CHECK (length(ClientPriceWay) <= 50),
  isPrice BIT NOT NULL DEFAULT 0,
  isClassPrice BIT NOT NULL DEFAULT 0,
  isLastPrice BIT NOT NULL DEFAULT 0,
  isShowPayGath BIT NOT NULL DEFAULT 0,
  DatePayGath DOUBLE,
  isShowOrder BIT NOT NULL DEFAULT 0,
  DateOrder DOUBLE,
  isUserBackup BIT NOT NULL DEFAULT 0,
  isSysExitBackUp BIT NOT NULL DEFAULT 0,
  isDateBackUp BIT NOT NULL DEFAULT 0,
  DateBackup DOUBLE,
  lastBackUpDate DATETIME CHECK (lastBackUpDate GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9]'),
  BeginMonth INTEGER,
  EndMonth INTEGER,
  Course TEXT(10) COLLATE NOCASE CHECK (length(Course) <= 10),
  TaxRate DOUBLE,
  PTaxRate DOUBLE,
  isPrivtView BIT NOT NULL DEFAULT 0,
  isOpenBillNew BIT NOT NULL DEFAULT 0,
  BeginDate DATETIME CHECK (BeginDate GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9]'),
  EndDate DATETIME CHECK (EndDate GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9]'),
  Remark TEXT(50) COLLATE NOCASE CHECK (length(Remark) <= 50),
  BillQuery INTEGER,
  isLog BIT NOT NULL DEFAULT 0,
  PrintBillRemark TEXT(100) COLLATE NOCASE CHECK (length(PrintBillRemark) <= 100),
  V_ID TEXT(20) COLLATE NOCASE CHECK (length(V_ID) <= 20),
  C_ID TEXT(20) COLLATE NOCASE CHECK (length(C_ID) <= 20),
  StoreID TEXT(10) COLLATE NOCASE CHECK (length(StoreID) <= 10),
  K_ID TEXT(10) COLLATE NOCASE CHECK (length(K_ID) <= 10),
  W_ID TEXT(10) COLLATE NOCASE CHECK (length(W_ID) <= 10),
  B_ID TEXT(10) COLLATE NOCASE CHECK (length(B_ID) <= 10),
  bDoubleColor BIT NOT NULL DEFAULT 0,
  DoubleColor INTEGER,
  bGridMoney BIT NOT NULL DEFAULT 0,
  iBitNum INTEGER,
  bPosMoLing BIT NOT NULL DEFAULT 0,
  F_ID TEXT(10) COLLATE NOCASE CHECK (length(F_ID) <= 10),
  L_ID TEXT(50) COLLATE NOCASE CHECK (length(L_ID) <= 50),
  L_Name TEXT(50) COLLATE NOCASE CHECK (length(L_Name) <= 50),
  billway TEXT(10) COLLATE NOCASE CHECK (length(billway) <= 10),
  salePriceEdit BIT NOT NULL DEFAULT 0,
  bStoreImg BIT NOT NULL DEFAULT 0,
  gNo INTEGER,
  bNo INTEGER,
  bSalePrice BIT NOT NULL DEFAULT 0,
  bStockPrice BIT NOT NULL DEFAULT 0,
  iSelGoods INTEGER,
  GridHeight INTEGER,
  cal1 TEXT(50) COLLATE NOCASE CHECK (length(cal1) <= 50),
  cal2 TEXT(50) COLLATE NOCASE CHECK (length(cal2) <= 50),
  cal3 TEXT(50) COLLATE NOCASE CHECK (length(cal3) <= 50),
  cal4 TEXT(50) COLLATE NOCASE CHECK (length(cal4) <= 50),
  cal5 TEXT(50) COLLATE NOCASE CHECK (length(cal5) <= 50),
  GridFixColor INTEGER,
  GridFixFontColor INTEGER,
  TotalMolin INTEGER,
  BarCodeType INTEGER,
  POSDiscountGoods BIT NOT NULL DEFAULT 0,
  CodeLen INTEGER,
  Clen INTEGER,
  Slen INTEGER,
  SCPrex TEXT(10) COLLATE NOCASE CHECK (length(SCPrex) <= 10),
  NavColor INTEGER,
  NavBGColor INTEGER
);

CREATE TABLE B_BaseType (
  Aut_ID INTEGER PRIMARY KEY AUTOINCREMENT,
  BType TEXT(50) COLLATE NOCASE CHECK (length(BType) <= 50),
  TID TEXT(20) COLLATE NOCASE CHECK (length(TID) <= 20),
  TName TEXT(50) COLLATE NOCASE CHECK (length(TName) <= 50),
  TRemark TEXT(100) COLLATE NOCASE CHECK (length(TRemark) <= 100),
  isFD BIT NOT NULL DEFAULT 0
);
CREATE INDEX B_BaseType_BType ON B_BaseType (BType);
-- Code and entry are unique within a category, even when two stations save at once; an entry
-- without a code is no clash.
CREATE UNIQUE INDEX B_BaseType_Code ON B_BaseType (BType, TID) WHERE TID IS NOT NULL AND TID <> '';
CREATE UNIQUE INDEX B_BaseType_Entry ON B_BaseType (BType, TName) WHERE TName IS NOT NULL AND TName <> '';

CREATE TABLE B_Emp (
  Aut_ID INTEGER PRIMARY KEY AUTOINCREMENT,
  EType TEXT(50) COLLATE NOCASE CHECK (length(EType) <= 50),
  EID TEXT(50) COLLATE NOCASE CHECK (length(EID) <= 50),
  EName TEXT(50) COLLATE NOCASE CHECK (length(EName) <= 50),
  EFD TEXT(50) COLLATE NOCASE CHECK (length(EFD) <= 50),
  EDep TEXT(50) COLLATE NOCASE CHECK (length(EDep) <= 50),
  BirthDate TEXT(50) COLLATE NOCASE CHECK (length(BirthDate) <= 50),
  Sex TEXT(50) COLLATE NOCASE CHECK (length(Sex) <= 50),
  Marry TEXT(50) COLLATE NOCASE CHECK (length(Marry) <= 50),
  Addr TEXT(100) COLLATE NOCASE CHECK (length(Addr) <= 100),
  Tel TEXT(50) COLLATE NOCASE CHECK (length(Tel) <= 50),
  Wage CURRENCY,
  HomeTel TEXT(50) COLLATE NOCASE CHECK (length(HomeTel) <= 50),
  Remark TEXT(255) COLLATE NOCASE CHECK (length(Remark) <= 255)
);
CREATE INDEX B_Emp_EID ON B_Emp (EID);
-- Two stations saving at once must not store one staff member twice.
CREATE UNIQUE INDEX B_Emp_EID_Unique ON B_Emp (EID) WHERE EID IS NOT NULL AND EID <> '';
CREATE UNIQUE INDEX B_Emp_EName_Unique ON B_Emp (EName) WHERE EName IS NOT NULL AND EName <> '';

-- Its key is AG_ID.
CREATE TABLE B_Goods (
  GType TEXT(50) COLLATE NOCASE CHECK (length(GType) <= 50),
  G_ID TEXT(50) COLLATE NOCASE CHECK (length(G_ID) <= 50),
  G_Name TEXT(100) COLLATE NOCASE CHECK (length(G_Name) <= 100),
  G_Unit TEXT(10) COLLATE NOCASE CHECK (length(G_Unit) <= 10),
  G_BarCode TEXT(50) COLLATE NOCASE CHECK (length(G_BarCode) <= 50),
  G_PY TEXT(100) COLLATE NOCASE CHECK (length(G_PY) <= 100),
  TypeName TEXT(100) COLLATE NOCASE CHECK (length(TypeName) <= 100),
  MarkName TEXT(100) COLLATE NOCASE CHECK (length(MarkName) <= 100),
  I_Price CURRENCY,
  S_Price CURRENCY,
  P_Price CURRENCY,
  B_Price CURRENCY,
  XNum INTEGER,
  PArea TEXT(100) COLLATE NOCASE CHECK (length(PArea) <= 100),
  MaxStoreNum INTEGER,
  MinStoreNum INTEGER,
  TCMoney CURRENCY,
  Contraint TEXT(50) COLLATE NOCASE CHECK (length(Contraint) <= 50),
  FLMoney CURRENCY,
  UseTime TEXT(50) COLLATE NOCASE CHECK (length(UseTime) <= 50),
  Remark TEXT(255) COLLATE NOCASE CHECK (length(Remark) <= 255),
  AG_ID INTEGER PRIMARY KEY AUTOINCREMENT,
  img1 LONGBINARY,
  img2 LONGBINARY,
  img3 LONGBINARY,
  isCH BIT NOT NULL DEFAULT 0
);
CREATE INDEX B_Goods_G_ID ON B_Goods (G_ID);
-- A bill picks an item by its code or name: two items under one would give it the other's price.
CREATE UNIQUE INDEX B_Goods_G_ID_Unique ON B_Goods (G_ID) WHERE G_ID IS NOT NULL AND G_ID <> '';
CREATE UNIQUE INDEX B_Goods_G_Name_Unique ON B_Goods (G_Name) WHERE G_Name IS NOT NULL AND G_Name <> '';

CREATE TABLE B_VC (
  Aut_ID INTEGER PRIMARY KEY AUTOINCREMENT,
  VCID TEXT(50) COLLATE NOCASE CHECK (length(VCID) <= 50),
  VCType TEXT(50) COLLATE NOCASE CHECK (length(VCType) <= 50),
  VCName TEXT(100) COLLATE NOCASE CHECK (length(VCName) <= 100),
  Man TEXT(50) COLLATE NOCASE CHECK (length(Man) <= 50),
  Tel TEXT(50) COLLATE NOCASE CHECK (length(Tel) <= 50),
  Mobile TEXT(50) COLLATE NOCASE CHECK (length(Mobile) <= 50),
  Address TEXT(50) COLLATE NOCASE CHECK (length(Address) <= 50),
  E_Mail TEXT(50) COLLATE NOCASE CHECK (length(E_Mail) <= 50),
  QQ_MSN TEXT(50) COLLATE NOCASE CHECK (length(QQ_MSN) <= 50),
  Fax TEXT(50) COLLATE NOCASE CHECK (length(Fax) <= 50),
  Account1 TEXT(50) COLLATE NOCASE CHECK (length(Account1) <= 50),
  Account2 TEXT(50) COLLATE NOCASE CHECK (length(Account2) <= 50),
  CreidMoney CURRENCY,
  TypeName TEXT(50) COLLATE NOCASE CHECK (length(TypeName) <= 50)
);
CREATE UNIQUE INDEX B_VC_VCID_Unique ON B_VC (VCID) WHERE VCID IS NOT NULL AND VCID <> '';
CREATE UNIQUE INDEX B_VC_VCName_Unique ON B_VC (VCName) WHERE VCName IS NOT NULL AND VCName <> '';

CREATE TABLE B_User (
  Aut_ID INTEGER PRIMARY KEY AUTOINCREMENT,
  U_ID TEXT(10) COLLATE NOCASE CHECK (length(U_ID) <= 10),
  U_Name TEXT(50) COLLATE NOCASE CHECK (length(U_Name) <= 50),
  U_PWD TEXT(128) COLLATE NOCASE CHECK (length(U_PWD) <= 128),
  U_Right INTEGER,
  isSys BIT NOT NULL DEFAULT 0,
  MustChangePWD BIT NOT NULL DEFAULT 0
);
CREATE UNIQUE INDEX B_User_U_ID_Unique ON B_User (U_ID);

CREATE TABLE S_Model (
  Aut_ID INTEGER PRIMARY KEY AUTOINCREMENT,
  M_ID TEXT(50) COLLATE NOCASE CHECK (length(M_ID) <= 50),
  MType TEXT(50) COLLATE NOCASE CHECK (length(MType) <= 50),
  MName TEXT(50) COLLATE NOCASE CHECK (length(MName) <= 50),
  MTag TEXT(50) COLLATE NOCASE CHECK (length(MTag) <= 50)
);

CREATE TABLE B_UserRight (
  Aut_ID INTEGER PRIMARY KEY AUTOINCREMENT,
  UserAut_ID INTEGER,
  M_ID TEXT(50) COLLATE NOCASE CHECK (length(M_ID) <= 50),
  MType TEXT(50) COLLATE NOCASE CHECK (length(MType) <= 50),
  MName TEXT(50) COLLATE NOCASE CHECK (length(MName) <= 50),
  MTag TEXT(50) COLLATE NOCASE CHECK (length(MTag) <= 50),
  isUse BIT NOT NULL DEFAULT 0,
  isSys BIT NOT NULL DEFAULT 0
);
CREATE INDEX B_UserRight_UserAut_ID_MTag ON B_UserRight (UserAut_ID, MTag);

CREATE TABLE B_UserRPRight (
  Aut_ID INTEGER PRIMARY KEY AUTOINCREMENT,
  UserAut_ID INTEGER,
  iTag TEXT(20) COLLATE NOCASE CHECK (length(iTag) <= 20),
  RID TEXT(50) COLLATE NOCASE CHECK (length(RID) <= 50),
  RName TEXT(50) COLLATE NOCASE CHECK (length(RName) <= 50),
  isUse BIT NOT NULL DEFAULT 0,
  isSys BIT NOT NULL DEFAULT 0
);
CREATE INDEX B_UserRPRight_UserAut_ID_iTag ON B_UserRPRight (UserAut_ID, iTag);

CREATE TABLE S_Dit (
  Aut_ID INTEGER PRIMARY KEY AUTOINCREMENT,
  FrmName TEXT(50) COLLATE NOCASE CHECK (length(FrmName) <= 50),
  GridName TEXT(50) COLLATE NOCASE CHECK (length(GridName) <= 50),
  TableName TEXT(50) COLLATE NOCASE CHECK (length(TableName) <= 50),
  FieldName TEXT(50) COLLATE NOCASE CHECK (length(FieldName) <= 50),
  FieldTitle TEXT(50) COLLATE NOCASE CHECK (length(FieldTitle) <= 50),
  FieldUseTitle TEXT(50) COLLATE NOCASE CHECK (length(FieldUseTitle) <= 50),
  ShowOrder INTEGER,
  DataType INTEGER,
  isSum BIT NOT NULL DEFAULT 0,
  isCount BIT NOT NULL DEFAULT 0,
  IOType INTEGER
);
CREATE INDEX S_Dit_FieldName ON S_Dit (FieldName);

CREATE TABLE S_Rep (
  Aut_ID INTEGER PRIMARY KEY AUTOINCREMENT,
  iTag TEXT(20) COLLATE NOCASE CHECK (length(iTag) <= 20),
  RID TEXT(50) COLLATE NOCASE CHECK (length(RID) <= 50),
  RName TEXT(50) COLLATE NOCASE CHECK (length(RName) <= 50),
  FrmName TEXT(50) COLLATE NOCASE CHECK (length(FrmName) <= 50),
  isProce BIT NOT NULL DEFAULT 0,
  SQL1 TEXT(255) COLLATE NOCASE CHECK (length(SQL1) <= 255),
  SQL2 TEXT(255) COLLATE NOCASE CHECK (length(SQL2) <= 255),
  sWhere TEXT(255) COLLATE NOCASE CHECK (length(sWhere) <= 255),
  sOrder TEXT(255) COLLATE NOCASE CHECK (length(sOrder) <= 255),
  sDate TEXT(50) COLLATE NOCASE CHECK (length(sDate) <= 50),
  SQL0 LONGTEXT COLLATE NOCASE,
  iClass TEXT(50) COLLATE NOCASE CHECK (length(iClass) <= 50),
  FDField TEXT(50) COLLATE NOCASE CHECK (length(FDField) <= 50)
);
-- The tag is the key of the report's rights and of its report-bar item.
CREATE UNIQUE INDEX S_Rep_iTag ON S_Rep (iTag) WHERE iTag IS NOT NULL AND iTag <> '';

CREATE TABLE S_RepFilter (
  RID TEXT(50) COLLATE NOCASE CHECK (length(RID) <= 50),
  iOrder INTEGER,
  FieldName TEXT(100) COLLATE NOCASE CHECK (length(FieldName) <= 100),
  FieldTitle TEXT(100) COLLATE NOCASE CHECK (length(FieldTitle) <= 100),
  DataType INTEGER,
  iWidth INTEGER DEFAULT 120,
  FTabName TEXT(50) COLLATE NOCASE CHECK (length(FTabName) <= 50),
  FKeyField TEXT(50) COLLATE NOCASE CHECK (length(FKeyField) <= 50),
  FListField TEXT(50) COLLATE NOCASE CHECK (length(FListField) <= 50),
  Aut_ID INTEGER PRIMARY KEY AUTOINCREMENT,
  FWhere TEXT(50) COLLATE NOCASE CHECK (length(FWhere) <= 50)
);
CREATE INDEX S_RepFilter_RID ON S_RepFilter (RID);

CREATE TABLE S_FrmFilter (
  RID TEXT(50) COLLATE NOCASE CHECK (length(RID) <= 50),
  iOrder INTEGER,
  FieldName TEXT(100) COLLATE NOCASE CHECK (length(FieldName) <= 100),
  FieldTitle TEXT(100) COLLATE NOCASE CHECK (length(FieldTitle) <= 100),
  DataType INTEGER,
  iWidth INTEGER DEFAULT 120,
  FTabName TEXT(50) COLLATE NOCASE CHECK (length(FTabName) <= 50),
  FKeyField TEXT(50) COLLATE NOCASE CHECK (length(FKeyField) <= 50),
  FListField TEXT(50) COLLATE NOCASE CHECK (length(FListField) <= 50),
  Aut_ID INTEGER PRIMARY KEY AUTOINCREMENT,
  FWhere TEXT(50) COLLATE NOCASE CHECK (length(FWhere) <= 50)
);
CREATE INDEX S_FrmFilter_RID ON S_FrmFilter (RID);

CREATE TABLE S_Sys (
  Aut_ID INTEGER PRIMARY KEY AUTOINCREMENT,
  IIT INTEGER
);

CREATE TABLE S_UpgradeTable (
  Aut_ID INTEGER PRIMARY KEY AUTOINCREMENT,
  TableName TEXT(50) COLLATE NOCASE CHECK (length(TableName) <= 50)
);

-- Balances and points start at 0 so that increments made in SQL never meet NULL; a card
-- without a discount pays full price.
CREATE TABLE P_VIP (
  Aut_ID INTEGER PRIMARY KEY AUTOINCREMENT,
  P_VIP TEXT(20) COLLATE NOCASE CHECK (length(P_VIP) <= 20),
  P_Code TEXT(50) COLLATE NOCASE CHECK (length(P_Code) <= 50),
  VIPName TEXT(20) COLLATE NOCASE CHECK (length(VIPName) <= 20),
  VIPType TEXT(50) COLLATE NOCASE CHECK (length(VIPType) <= 50),
  VIPClass TEXT(50) COLLATE NOCASE CHECK (length(VIPClass) <= 50),
  VIPPWD TEXT(128) COLLATE NOCASE CHECK (length(VIPPWD) <= 128),
  VIPYH TEXT(50) COLLATE NOCASE CHECK (length(VIPYH) <= 50),
  VIPStatus TEXT(50) COLLATE NOCASE CHECK (length(VIPStatus) <= 50),
  VIPRecord CURRENCY DEFAULT 0,
  VIPTotal CURRENCY DEFAULT 0,
  VIPUseRecord CURRENCY DEFAULT 0,
  VIPNoRecord CURRENCY DEFAULT 0,
  VIPMoney CURRENCY DEFAULT 0,
  VIPTimes CURRENCY DEFAULT 0,
  VIPUseTimes CURRENCY DEFAULT 0,
  VIPUpgrad TEXT(50) COLLATE NOCASE CHECK (length(VIPUpgrad) <= 50),
  VIPSex TEXT(50) COLLATE NOCASE CHECK (length(VIPSex) <= 50),
  VIPTel TEXT(50) COLLATE NOCASE CHECK (length(VIPTel) <= 50),
  VIPMobile TEXT(50) COLLATE NOCASE CHECK (length(VIPMobile) <= 50),
  VIPAdress TEXT(50) COLLATE NOCASE CHECK (length(VIPAdress) <= 50),
  VIPCardType TEXT(50) COLLATE NOCASE CHECK (length(VIPCardType) <= 50),
  VIPCardNo TEXT(50) COLLATE NOCASE CHECK (length(VIPCardNo) <= 50),
  VIPBirthDate DATETIME CHECK (VIPBirthDate GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9]'),
  VIPNBirthDate DATETIME CHECK (VIPNBirthDate GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9]'),
  VIPWork TEXT(50) COLLATE NOCASE CHECK (length(VIPWork) <= 50),
  VIPMajor TEXT(50) COLLATE NOCASE CHECK (length(VIPMajor) <= 50),
  VIPRemark TEXT(100) COLLATE NOCASE CHECK (length(VIPRemark) <= 100),
  Discount CURRENCY DEFAULT 1,
  JoinDate DATETIME CHECK (JoinDate GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9]'),
  isXQ BIT NOT NULL DEFAULT 0,
  EndDate DATETIME CHECK (EndDate GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9]'),
  ResumeVIP TEXT(50) COLLATE NOCASE CHECK (length(ResumeVIP) <= 50),
  EFD TEXT(50) COLLATE NOCASE CHECK (length(EFD) <= 50),
  VIPImage TEXT(50) COLLATE NOCASE CHECK (length(VIPImage) <= 50),
  VIPNMonth INTEGER CHECK (VIPNMonth BETWEEN 1 AND 12),
  VIPNDay INTEGER CHECK (VIPNDay BETWEEN 1 AND 30)
);
CREATE UNIQUE INDEX P_VIP_P_VIP ON P_VIP (P_VIP);
CREATE INDEX P_VIP_P_Code ON P_VIP (P_Code);
-- A card code names one card: a reader's swipe must never find two. Cards without one are many.
CREATE UNIQUE INDEX P_VIP_P_Code_Unique ON P_VIP (P_Code) WHERE P_Code IS NOT NULL AND P_Code <> '';
CREATE INDEX P_VIP_VIPMobile ON P_VIP (VIPMobile);
-- A card's save checks that its identity number and photo name are no other card's.
CREATE INDEX P_VIP_VIPCardNo ON P_VIP (VIPCardNo);
CREATE INDEX P_VIP_VIPImage ON P_VIP (VIPImage);
-- VIPNMonth and VIPNDay hold the lunar birthday: a 30th of a month that has 29 days this year is
-- still a birthday, where a date-time of it may not exist (VIPNBirthDate is no longer written).
-- The reminders: birthdays by month * 100 + day (the counter's queries use these very
-- expressions), and cards of limited validity by their end.
CREATE INDEX P_VIP_BirthMonthDay ON P_VIP (CAST(substr(VIPBirthDate,6,2) AS INTEGER)*100+CAST(substr(VIPBirthDate,9,2) AS INTEGER));
CREATE INDEX P_VIP_NBirthMonthDay ON P_VIP (VIPNMonth*100+VIPNDay);
CREATE INDEX P_VIP_isXQ_EndDate ON P_VIP (isXQ, EndDate);
CREATE INDEX P_VIP_Type_Class ON P_VIP (VIPType, VIPClass, P_VIP);
CREATE INDEX P_VIP_VIPRecord ON P_VIP (VIPRecord);
CREATE INDEX P_VIP_ResumeVIP ON P_VIP (ResumeVIP);
-- The member list's title sorts read the first page from an index: each index ends on the rowid,
-- the list's tie-break, so "order by X, rowid" (either way) needs no sort of every member. Of the
-- money columns only the balance has one: its sort, and the balance footer's sum, read it instead
-- of every member; it costs each write of a balance one index entry.
CREATE INDEX P_VIP_VIPName ON P_VIP (VIPName);
CREATE INDEX P_VIP_VIPType ON P_VIP (VIPType);
CREATE INDEX P_VIP_VIPClass ON P_VIP (VIPClass);
CREATE INDEX P_VIP_VIPStatus ON P_VIP (VIPStatus);
CREATE INDEX P_VIP_EFD ON P_VIP (EFD);
CREATE INDEX P_VIP_JoinDate ON P_VIP (JoinDate);
CREATE INDEX P_VIP_EndDate ON P_VIP (EndDate);
CREATE INDEX P_VIP_VIPBirthDate ON P_VIP (VIPBirthDate);
CREATE INDEX P_VIP_VIPMoney ON P_VIP (VIPMoney);

CREATE TABLE P_VIPMoney (
  Aut_ID INTEGER PRIMARY KEY AUTOINCREMENT,
  PAut_ID INTEGER,
  P_VIP TEXT(50) COLLATE NOCASE CHECK (length(P_VIP) <= 50),
  P_Date DATETIME CHECK (P_Date GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9]'),
  VIPMoney CURRENCY,
  P_Money CURRENCY,
  TotalMoney CURRENCY,
  PRemark TEXT(100) COLLATE NOCASE CHECK (length(PRemark) <= 100),
  EFD TEXT(50) COLLATE NOCASE CHECK (length(EFD) <= 50),
  Operator TEXT(50) COLLATE NOCASE CHECK (length(Operator) <= 50),
  PYID TEXT(50) COLLATE NOCASE CHECK (length(PYID) <= 50),
  PMemo TEXT(100) COLLATE NOCASE CHECK (length(PMemo) <= 100),
  SJMoney CURRENCY,
  BCAut_ID INTEGER
);
CREATE INDEX P_VIPMoney_PAut_ID_P_Date ON P_VIPMoney (PAut_ID, P_Date);
CREATE INDEX P_VIPMoney_P_VIP ON P_VIPMoney (P_VIP);
CREATE INDEX P_VIPMoney_PYID ON P_VIPMoney (PYID);
-- The shift's handover counts its top-ups.
CREATE INDEX P_VIPMoney_BCAut_ID ON P_VIPMoney (BCAut_ID);
-- Reports of top-ups restrict and order them by their time.
CREATE INDEX P_VIPMoney_P_Date ON P_VIPMoney (P_Date);

CREATE TABLE P_VIPRecord (
  Aut_ID INTEGER PRIMARY KEY AUTOINCREMENT,
  PAut_ID INTEGER,
  PYID TEXT(50) COLLATE NOCASE CHECK (length(PYID) <= 50),
  P_VIP TEXT(50) COLLATE NOCASE CHECK (length(P_VIP) <= 50),
  P_Date DATETIME CHECK (P_Date GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9]'),
  VIPRecord CURRENCY,
  P_Record CURRENCY,
  TotalRecord CURRENCY,
  PRemark TEXT(100) COLLATE NOCASE CHECK (length(PRemark) <= 100),
  EFD TEXT(50) COLLATE NOCASE CHECK (length(EFD) <= 50),
  Operator TEXT(50) COLLATE NOCASE CHECK (length(Operator) <= 50),
  PMemo TEXT(100) COLLATE NOCASE CHECK (length(PMemo) <= 100)
);
CREATE INDEX P_VIPRecord_PAut_ID ON P_VIPRecord (PAut_ID);
CREATE INDEX P_VIPRecord_PAut_ID_P_Date ON P_VIPRecord (PAut_ID, P_Date);
CREATE INDEX P_VIPRecord_PYID ON P_VIPRecord (PYID);
-- Reports of points movements restrict and order them by their time.
CREATE INDEX P_VIPRecord_P_Date ON P_VIPRecord (P_Date);

CREATE TABLE P_VIPDHRecord (
  Aut_ID INTEGER PRIMARY KEY AUTOINCREMENT,
  PAut_ID INTEGER,
  PType TEXT(50) COLLATE NOCASE CHECK (length(PType) <= 50),
  PYID TEXT(50) COLLATE NOCASE CHECK (length(PYID) <= 50),
  P_VIP TEXT(50) COLLATE NOCASE CHECK (length(P_VIP) <= 50),
  P_Date DATETIME CHECK (P_Date GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9]'),
  VIPRecord CURRENCY,
  P_Record CURRENCY,
  TotalRecord CURRENCY,
  VIPMoney CURRENCY,
  P_Money CURRENCY,
  SJMoney CURRENCY,
  PRemark TEXT(100) COLLATE NOCASE CHECK (length(PRemark) <= 100),
  PMemo TEXT(100) COLLATE NOCASE CHECK (length(PMemo) <= 100),
  EFD TEXT(50) COLLATE NOCASE CHECK (length(EFD) <= 50),
  Operator TEXT(50) COLLATE NOCASE CHECK (length(Operator) <= 50),
  AG_ID INTEGER,
  GType TEXT(50) COLLATE NOCASE CHECK (length(GType) <= 50),
  G_ID TEXT(50) COLLATE NOCASE CHECK (length(G_ID) <= 50),
  G_Name TEXT(100) COLLATE NOCASE CHECK (length(G_Name) <= 100),
  G_Unit TEXT(10) COLLATE NOCASE CHECK (length(G_Unit) <= 10),
  Amount CURRENCY
);
CREATE INDEX P_VIPDHRecord_PAut_ID ON P_VIPDHRecord (PAut_ID);
CREATE INDEX P_VIPDHRecord_PYID ON P_VIPDHRecord (PYID);

-- No key: rows are found by all their values.
CREATE TABLE P_VIPResumeVIP (
  VIP TEXT(50) COLLATE NOCASE CHECK (length(VIP) <= 50),
  RVIP TEXT(50) COLLATE NOCASE CHECK (length(RVIP) <= 50),
  RType TEXT(50) COLLATE NOCASE CHECK (length(RType) <= 50),
  PerRecord CURRENCY,
  AddRecord CURRENCY,
  CalTime TEXT(50) COLLATE NOCASE CHECK (length(CalTime) <= 50),
  VIPRecord CURRENCY,
  CalRecord CURRENCY
);
CREATE INDEX P_VIPResumeVIP_VIP ON P_VIPResumeVIP (VIP);

CREATE TABLE P_VIPUpgrade (
  Aut_ID INTEGER PRIMARY KEY AUTOINCREMENT,
  RecordTotal CURRENCY,
  VIPType TEXT(50) COLLATE NOCASE CHECK (length(VIPType) <= 50),
  VIPClass TEXT(50) COLLATE NOCASE CHECK (length(VIPClass) <= 50),
  Discount CURRENCY,
  Remark TEXT(50) COLLATE NOCASE CHECK (length(Remark) <= 50)
);
-- The settlement gives a card a rule's type, level and discount: a rule lacking one is never stored,
-- whatever writes it.
CREATE TRIGGER P_VIPUpgrade_Complete_Insert BEFORE INSERT ON P_VIPUpgrade BEGIN
  SELECT CASE
    WHEN NEW.RecordTotal IS NULL THEN RAISE(ABORT, '请输入升级所需积分！')
    WHEN NEW.VIPType IS NULL OR trim(NEW.VIPType) = '' THEN RAISE(ABORT, '请选择升级后的卡类型！')
    WHEN NEW.VIPClass IS NULL OR trim(NEW.VIPClass) = '' THEN RAISE(ABORT, '请选择升级后的会员等级！')
    WHEN NEW.Discount IS NULL THEN RAISE(ABORT, '请输入升级后的折扣！')
  END;
END;
CREATE TRIGGER P_VIPUpgrade_Complete_Update BEFORE UPDATE ON P_VIPUpgrade BEGIN
  SELECT CASE
    WHEN NEW.RecordTotal IS NULL THEN RAISE(ABORT, '请输入升级所需积分！')
    WHEN NEW.VIPType IS NULL OR trim(NEW.VIPType) = '' THEN RAISE(ABORT, '请选择升级后的卡类型！')
    WHEN NEW.VIPClass IS NULL OR trim(NEW.VIPClass) = '' THEN RAISE(ABORT, '请选择升级后的会员等级！')
    WHEN NEW.Discount IS NULL THEN RAISE(ABORT, '请输入升级后的折扣！')
  END;
END;

-- One row; its key is a plain integer that the programs write.
CREATE TABLE P_VIPRule (
  RecordMoney CURRENCY,
  ResumeVIPType INTEGER,
  ResumeVIPRecord CURRENCY,
  VIPRecord CURRENCY,
  VIPAddRecord CURRENCY,
  CHRecordType INTEGER,
  Aut_ID INTEGER NOT NULL PRIMARY KEY,
  RecordType INTEGER
);

-- A new line written without IOType is "received" (0).
CREATE TABLE D_YW (
  Aut_ID INTEGER PRIMARY KEY AUTOINCREMENT,
  AG_ID INTEGER,
  BID INTEGER,
  KID INTEGER,
  GType TEXT(50) COLLATE NOCASE CHECK (length(GType) <= 50),
  G_ID TEXT(50) COLLATE NOCASE CHECK (length(G_ID) <= 50),
  G_Name TEXT(100) COLLATE NOCASE CHECK (length(G_Name) <= 100),
  G_Unit TEXT(10) COLLATE NOCASE CHECK (length(G_Unit) <= 10),
  G_BarCode TEXT(50) COLLATE NOCASE CHECK (length(G_BarCode) <= 50),
  G_PY TEXT(100) COLLATE NOCASE CHECK (length(G_PY) <= 100),
  TypeName TEXT(100) COLLATE NOCASE CHECK (length(TypeName) <= 100),
  MarkName TEXT(100) COLLATE NOCASE CHECK (length(MarkName) <= 100),
  I_Price CURRENCY,
  S_Price CURRENCY,
  P_Price CURRENCY,
  B_Price CURRENCY,
  XNum INTEGER,
  PArea TEXT(255) COLLATE NOCASE CHECK (length(PArea) <= 255),
  MaxStoreNum INTEGER,
  MinStoreNum INTEGER,
  TCMoney CURRENCY,
  Contraint TEXT(255) COLLATE NOCASE CHECK (length(Contraint) <= 255),
  UseTime TEXT(50) COLLATE NOCASE CHECK (length(UseTime) <= 50),
  Remark TEXT(255) COLLATE NOCASE CHECK (length(Remark) <= 255),
  FLMoney CURRENCY,
  isCH BIT NOT NULL DEFAULT 0,
  VIPAut_ID INTEGER,
  P_VIP TEXT(50) COLLATE NOCASE CHECK (length(P_VIP) <= 50),
  P_Code TEXT(50) COLLATE NOCASE CHECK (length(P_Code) <= 50),
  VIPName TEXT(50) COLLATE NOCASE CHECK (length(VIPName) <= 50),
  VIPType TEXT(50) COLLATE NOCASE CHECK (length(VIPType) <= 50),
  VIPClass TEXT(50) COLLATE NOCASE CHECK (length(VIPClass) <= 50),
  VIPPWD TEXT(128) COLLATE NOCASE CHECK (length(VIPPWD) <= 128),
  VIPRecord CURRENCY,
  VIPTotal CURRENCY,
  VIPUseRecord CURRENCY,
  VIPNoRecord CURRENCY,
  VIPMoney CURRENCY,
  VIPTimes CURRENCY,
  VIPUseTimes CURRENCY,
  VIPImage TEXT(50) COLLATE NOCASE CHECK (length(VIPImage) <= 50),
  VIPDiscount CURRENCY,
  YID TEXT(50) COLLATE NOCASE CHECK (length(YID) <= 50),
  YDate DATETIME CHECK (YDate GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9]'),
  Amount CURRENCY,
  YPrice CURRENCY,
  TaxRate CURRENCY,
  DisCount CURRENCY,
  Total CURRENCY,
  SFTotal CURRENCY,
  JRecord CURRENCY,
  SVIPMoney CURRENCY,
  CColor TEXT(50) COLLATE NOCASE CHECK (length(CColor) <= 50),
  MRemark TEXT(50) COLLATE NOCASE CHECK (length(MRemark) <= 50),
  isPay BIT NOT NULL DEFAULT 0,
  OutNum CURRENCY,
  IOType INTEGER DEFAULT 0,
  BillType TEXT(50) COLLATE NOCASE CHECK (length(BillType) <= 50),
  DitAut_ID INTEGER,
  EID TEXT(50) COLLATE NOCASE CHECK (length(EID) <= 50),
  EName TEXT(50) COLLATE NOCASE CHECK (length(EName) <= 50),
  EFD TEXT(50) COLLATE NOCASE CHECK (length(EFD) <= 50),
  EDep TEXT(50) COLLATE NOCASE CHECK (length(EDep) <= 50),
  Operator TEXT(50) COLLATE NOCASE CHECK (length(Operator) <= 50),
  isCal BIT NOT NULL DEFAULT 0,
  JoinDate DATETIME CHECK (JoinDate GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9]'),
  EndDate DATETIME CHECK (EndDate GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9]'),
  DEFD TEXT(50) COLLATE NOCASE CHECK (length(DEFD) <= 50),
  VIPBirthDate DATETIME CHECK (VIPBirthDate GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9]'),
  VIPNBirthDate DATETIME CHECK (VIPNBirthDate GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9]'),
  CH TEXT(50) COLLATE NOCASE CHECK (length(CH) <= 50),
  BCAut_ID INTEGER
);
CREATE INDEX D_YW_YID ON D_YW (YID);
CREATE INDEX D_YW_VIPAut_ID ON D_YW (VIPAut_ID);
-- A card's history, newest first, a page at a time.
CREATE INDEX D_YW_VIPAut_ID_YDate ON D_YW (VIPAut_ID, YDate);
CREATE INDEX D_YW_P_VIP ON D_YW (P_VIP);
CREATE INDEX D_YW_YDate ON D_YW (YDate);
CREATE INDEX D_YW_BCAut_ID ON D_YW (BCAut_ID);
-- The lines another shift's bills were paid for at pick-up in this shift; the greatest line key
-- the bill editor numbers its lines from.
CREATE INDEX D_YW_DitAut_ID ON D_YW (DitAut_ID);
CREATE INDEX D_YW_KID ON D_YW (KID);

-- Every number a bill was saved under, kept when the bill's lines are deleted: a number from a
-- bill series is handed out once. The bill save adds its number here in the batch of its lines.
CREATE TABLE D_YWNo (
  Aut_ID INTEGER PRIMARY KEY AUTOINCREMENT,
  YID TEXT(50) COLLATE NOCASE CHECK (length(YID) <= 50)
);
CREATE UNIQUE INDEX D_YWNo_YID ON D_YWNo (YID);

CREATE TABLE D_PosBC (
  Aut_ID INTEGER PRIMARY KEY AUTOINCREMENT,
  POSBC TEXT(50) COLLATE NOCASE CHECK (length(POSBC) <= 50),
  Operator TEXT(50) COLLATE NOCASE CHECK (length(Operator) <= 50),
  BeginDate DATETIME CHECK (BeginDate GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9]'),
  EndDate DATETIME CHECK (EndDate GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9]'),
  NetMac TEXT(50) COLLATE NOCASE CHECK (length(NetMac) <= 50),
  MoneyTotal CURRENCY,
  BCMoney CURRENCY,
  uAut_ID TEXT(50) COLLATE NOCASE CHECK (length(uAut_ID) <= 50),
  isJB BIT NOT NULL DEFAULT 0
);
CREATE INDEX D_PosBC_NetMac ON D_PosBC (NetMac);
-- A station has at most one open shift, even when two of its programs open one at once.
CREATE UNIQUE INDEX D_PosBC_OpenShift ON D_PosBC (NetMac) WHERE isJB = 0;

CREATE TABLE D_XFMaster (
  Aut_ID INTEGER PRIMARY KEY AUTOINCREMENT,
  BCAut_ID INTEGER,
  BNo TEXT(50) COLLATE NOCASE CHECK (length(BNo) <= 50),
  OpenDate DATETIME CHECK (OpenDate GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9]'),
  XFBeginDate DATETIME CHECK (XFBeginDate GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9]'),
  P_VIP TEXT(50) COLLATE NOCASE CHECK (length(P_VIP) <= 50),
  VIPAut_ID INTEGER,
  Discount CURRENCY,
  CName TEXT(10) COLLATE NOCASE CHECK (length(CName) <= 10),
  CTel TEXT(50) COLLATE NOCASE CHECK (length(CTel) <= 50),
  R_ID TEXT(50) COLLATE NOCASE CHECK (length(R_ID) <= 50),
  RType TEXT(50) COLLATE NOCASE CHECK (length(RType) <= 50),
  JFType TEXT(50) COLLATE NOCASE CHECK (length(JFType) <= 50),
  XFMnum INTEGER,
  InITotal CURRENCY,
  MPrice CURRENCY,
  TPrice CURRENCY,
  MinTotal CURRENCY,
  RTime INTEGER,
  Total CURRENCY,
  YJTotal CURRENCY,
  GTotal CURRENCY,
  RMemo TEXT(100) COLLATE NOCASE CHECK (length(RMemo) <= 100),
  isFinish BIT NOT NULL DEFAULT 0,
  GType INTEGER,
  OpenUser TEXT(10) COLLATE NOCASE CHECK (length(OpenUser) <= 10),
  GathUser TEXT(10) COLLATE NOCASE CHECK (length(GathUser) <= 10),
  GathDate DATETIME CHECK (GathDate GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9]'),
  GathRemark TEXT(50) COLLATE NOCASE CHECK (length(GathRemark) <= 50),
  EFD TEXT(50) COLLATE NOCASE CHECK (length(EFD) <= 50)
);

CREATE TABLE D_XFMasterRoom (
  Aut_ID INTEGER PRIMARY KEY AUTOINCREMENT,
  BCAut_ID INTEGER,
  BNo TEXT(50) COLLATE NOCASE CHECK (length(BNo) <= 50),
  OpenDate DATETIME CHECK (OpenDate GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9]'),
  XFBeginDate DATETIME CHECK (XFBeginDate GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9]'),
  P_VIP TEXT(50) COLLATE NOCASE CHECK (length(P_VIP) <= 50),
  VIPAut_ID INTEGER,
  Discount CURRENCY,
  CName TEXT(10) COLLATE NOCASE CHECK (length(CName) <= 10),
  CTel TEXT(50) COLLATE NOCASE CHECK (length(CTel) <= 50),
  R_ID TEXT(50) COLLATE NOCASE CHECK (length(R_ID) <= 50),
  RType TEXT(50) COLLATE NOCASE CHECK (length(RType) <= 50),
  JFType TEXT(50) COLLATE NOCASE CHECK (length(JFType) <= 50),
  XFMnum INTEGER,
  InITotal CURRENCY,
  MPrice CURRENCY,
  TPrice CURRENCY,
  MinTotal CURRENCY,
  RTime INTEGER,
  Total CURRENCY,
  YJTotal CURRENCY,
  GTotal CURRENCY,
  RMemo TEXT(50) COLLATE NOCASE CHECK (length(RMemo) <= 50),
  isFinish BIT NOT NULL DEFAULT 0,
  GType INTEGER,
  OpenUser TEXT(10) COLLATE NOCASE CHECK (length(OpenUser) <= 10),
  GathUser TEXT(10) COLLATE NOCASE CHECK (length(GathUser) <= 10),
  GathDate DATETIME CHECK (GathDate GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9]'),
  GathRemark TEXT(50) COLLATE NOCASE CHECK (length(GathRemark) <= 50)
);
CREATE INDEX D_XFMasterRoom_BNo ON D_XFMasterRoom (BNo);
