-- Procedures and functions of an account set, in PL/pgSQL.

-- Every operator has one rights row per module; a new operator starts with none of the rights,
-- an administrator with all of them. Rights follow the operator when the number changes and go
-- with the operator.
CREATE FUNCTION B_User_Rights() RETURNS trigger LANGUAGE plpgsql AS $$
DECLARE
  r smallint;
BEGIN
  IF TG_OP = 'INSERT' THEN
    r := CASE WHEN NEW.is_Admin = 1 THEN 1 ELSE 0 END;
    INSERT INTO B_UserModelRight (User_ID, iNode, R_Brower, R_Add, R_Edit, R_Save, R_Delete,
                                  R_Print, R_EditPrint, R_Execute, R_Query, R_Out, R_ShenHe,
                                  R_FShen, R_Cred, R_Red)
    SELECT NEW.U_ID, m.iNode, r, r, r, r, r, r, r, r, r, r, r, r, r, r
      FROM B_Model m
     WHERE NOT EXISTS (SELECT 1 FROM B_UserModelRight x WHERE x.User_ID = NEW.U_ID AND x.iNode = m.iNode);
    RETURN NEW;
  ELSIF TG_OP = 'UPDATE' THEN
    IF NEW.U_ID <> OLD.U_ID THEN
      UPDATE B_UserModelRight SET User_ID = NEW.U_ID WHERE User_ID = OLD.U_ID;
    END IF;
    RETURN NEW;
  ELSE
    DELETE FROM B_UserModelRight WHERE User_ID = OLD.U_ID;
    RETURN OLD;
  END IF;
END;
$$;

CREATE TRIGGER B_User_Rights AFTER INSERT OR UPDATE OR DELETE ON B_User
  FOR EACH ROW EXECUTE FUNCTION B_User_Rights();

-- The defaults of a new account set: bill-number series, the company record, one department,
-- bank and store, and the stored-value and points settings rows. Rows already there stay.
CREATE PROCEDURE MP_CreateDefalut() LANGUAGE plpgsql AS $$
BEGIN
  INSERT INTO Dit_BillID (TableTitle, TableName, Prex, LastID, is_Prex, is_Year, is_Month, is_Date, iLen)
  VALUES ('配送单', 'L_SaleOut', 'PS', 0, 1, 1, 1, 1, 4),
         ('销售单', 'D_SaleOut', 'XS', 0, 1, 1, 1, 1, 4),
         ('零售单', 'P_PosMaster', 'LS', 0, 1, 1, 1, 1, 4),
         ('储值单', 'P_VIPMoney', 'CZ', 0, 1, 1, 1, 1, 4),
         ('积分单', 'P_VIPAddRecord', 'JF', 0, 1, 1, 1, 1, 4)
  ON CONFLICT (TableName) DO NOTHING;

  IF NOT EXISTS (SELECT 1 FROM B_AccountInf) THEN
    INSERT INTO B_AccountInf (A_ID, AName) VALUES (1, '');
  END IF;
  INSERT INTO B_Department (DepID, DepName) VALUES ('00', '总部') ON CONFLICT (DepID) DO NOTHING;
  INSERT INTO B_Bank (B_ID, B_Name) VALUES ('00', '现金') ON CONFLICT (B_ID) DO NOTHING;
  INSERT INTO B_Store (StoreID, StoreName) VALUES ('00', '总仓') ON CONFLICT (StoreID) DO NOTHING;
  IF NOT EXISTS (SELECT 1 FROM P_VIPSet) THEN
    INSERT INTO P_VIPSet (UseState) VALUES ('各店通用');
  END IF;
  IF NOT EXISTS (SELECT 1 FROM P_BuyTotalDiscountRule) THEN
    INSERT INTO P_BuyTotalDiscountRule (Total, RecordType, CXNo) VALUES (0, 0, 0);
  END IF;
END;
$$;

-- Empties the business data: bills, stock, sales, member history and stored-value movements;
-- with 0 the base data too. The clearings below are made of it.
CREATE PROCEDURE MP_ClearData(keep_base integer) LANGUAGE plpgsql AS $$
BEGIN
  IF keep_base IS NULL OR keep_base NOT IN (0, 1) THEN
    RAISE EXCEPTION 'An account set is cleared with 0 or 1, not %', keep_base;
  END IF;
  TRUNCATE L_SaleOut, L_SaleOutDetail, D_SaleOut, D_SaleOutDetail, S_StoreGoodsSum,
           P_PosMaster, P_PosDetail, P_VIPGoodsList, P_VIPAddRecord, L_PBillFlow, P_VIPMoney;
  IF keep_base = 0 THEN
    TRUNCATE B_Goods, B_GoodsType, B_GoodsDepPrice, B_Department, B_Bank, B_Store, B_Emp,
             B_UserDeparment, L_FD, P_VIP, P_BuyTotalDiscountRule, P_GoodsType, P_Goods,
             P_RecordDiscount, P_VIPSet, P_VIPMoneyCL;
  END IF;
END;
$$;

-- The operator's clearing: with 0 the base data goes too and the defaults come back; with 1 the
-- base data stays. Operators, their rights, the bill-number series and the company record always
-- stay, so the administrator who confirmed the clearing can still log in. Auto numbers go on
-- where they were.
CREATE PROCEDURE MP_ClearAccount(keep_base integer) LANGUAGE plpgsql AS $$
BEGIN
  CALL MP_ClearData(keep_base);
  IF keep_base = 0 THEN
    CALL MP_CreateDefalut();
  END IF;
END;
$$;

-- Empties a fresh copy of the template before a rebuild copies an account set into it: with 0
-- also the operators, their rights, the series and the company record, and without the
-- defaults. The modules (B_Model) stay: the template decides them.
CREATE PROCEDURE MP_ClearAccount1(keep_base integer) LANGUAGE plpgsql AS $$
BEGIN
  CALL MP_ClearData(keep_base);
  IF keep_base = 0 THEN
    TRUNCATE B_User, B_UserModelRight, Dit_BillID, B_AccountInf;
  END IF;
END;
$$;

-- Stock per store, goods and colour from the movements dated from .. to (both days included):
-- accepted distributions and incoming transfers (bill type 5, accepted quantities) come in;
-- outgoing transfers (type 4), the branch's own bills of types 1 and 2 and counter sales go out.
-- Only approved bills count, and none withdrawn (is_Check2).
CREATE FUNCTION fn_After(from_day date, to_day date)
RETURNS TABLE (StoreID varchar, G_ID varchar, CColor varchar, FAmount numeric,
               FS1 numeric, FS2 numeric, FS3 numeric, FS4 numeric, FS5 numeric,
               FS6 numeric, FS7 numeric, FS8 numeric, FS9 numeric, FS10 numeric,
               FS11 numeric, FS12 numeric, FS13 numeric, FS14 numeric, FS15 numeric)
LANGUAGE sql STABLE AS $$
  WITH moves AS (
    SELECT m.StoreID, d.G_ID, d.CColor, 1 AS sign, d.OO_Amount AS amount,
           d.OS1 AS q1, d.OS2 AS q2, d.OS3 AS q3, d.OS4 AS q4, d.OS5 AS q5, d.OS6 AS q6,
           d.OS7 AS q7, d.OS8 AS q8, d.OS9 AS q9, d.OS10 AS q10, d.OS11 AS q11, d.OS12 AS q12,
           d.OS13 AS q13, d.OS14 AS q14, d.OS15 AS q15
      FROM L_SaleOut m JOIN L_SaleOutDetail d ON d.O_ID = m.O_ID
     WHERE m.BillType = 5 AND m.is_ShenHe = 1 AND m.is_Check2 = 0
       AND m.O_Date >= from_day AND m.O_Date < to_day + 1
    UNION ALL
    SELECT m.StoreID, d.G_ID, d.CColor, -1, d.O_Amount,
           d.S1, d.S2, d.S3, d.S4, d.S5, d.S6, d.S7, d.S8, d.S9, d.S10, d.S11, d.S12, d.S13, d.S14, d.S15
      FROM L_SaleOut m JOIN L_SaleOutDetail d ON d.O_ID = m.O_ID
     WHERE m.BillType = 4 AND m.is_ShenHe = 1 AND m.is_Check2 = 0
       AND m.O_Date >= from_day AND m.O_Date < to_day + 1
    UNION ALL
    SELECT m.StoreID, d.G_ID, d.CColor, -1, d.O_Amount,
           d.S1, d.S2, d.S3, d.S4, d.S5, d.S6, d.S7, d.S8, d.S9, d.S10, d.S11, d.S12, d.S13, d.S14, d.S15
      FROM D_SaleOut m JOIN D_SaleOutDetail d ON d.O_ID = m.O_ID
     WHERE m.BillType IN (1, 2) AND m.is_ShenHe = 1 AND m.is_Check2 = 0
       AND m.O_Date >= from_day AND m.O_Date < to_day + 1
    UNION ALL
    SELECT m.StoreID, d.G_ID, d.CColor, -1, d.P_Amount,
           d.S1, d.S2, d.S3, d.S4, d.S5, d.S6, d.S7, d.S8, d.S9, d.S10, d.S11, d.S12, d.S13, d.S14, d.S15
      FROM P_PosMaster m JOIN P_PosDetail d ON d.P_ID = m.P_ID
     WHERE m.P_Date >= from_day AND m.P_Date < to_day + 1
  )
  SELECT StoreID, G_ID, CColor, sum(sign * amount),
         sum(sign * q1), sum(sign * q2), sum(sign * q3), sum(sign * q4), sum(sign * q5),
         sum(sign * q6), sum(sign * q7), sum(sign * q8), sum(sign * q9), sum(sign * q10),
         sum(sign * q11), sum(sign * q12), sum(sign * q13), sum(sign * q14), sum(sign * q15)
    FROM moves
   WHERE StoreID IS NOT NULL AND G_ID IS NOT NULL
   GROUP BY StoreID, G_ID, CColor
$$;
