-- What the template holds besides its tables: the modules that operators have rights on.
INSERT INTO B_Model (iNode, ModelName, OrderNum) VALUES
  ('01', '基础资料', 1),
  ('02', '会员管理', 2),
  ('03', '储值管理', 3),
  ('04', '积分管理', 4),
  ('05', '配送管理', 5),
  ('06', '库存管理', 6),
  ('07', '销售管理', 7),
  ('08', '报表中心', 8),
  ('09', '系统管理', 9);
