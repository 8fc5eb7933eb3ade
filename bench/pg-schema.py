#!/usr/bin/env python3
"""Prints the shop's tables named on the command line (resources/schema/shop-tables.sql) in
PostgreSQL's dialect, with their indexes, so that a PostgreSQL run writes the same columns and
keeps the same indexes as the shop database.

    bench/pg-schema.py P_VIP P_VIPMoney D_YW D_PosBC | psql ...
"""
import os
import re
import sys

here = os.path.dirname(os.path.abspath(__file__))
text = open(os.path.join(here, '..', 'resources', 'schema', 'shop-tables.sql'), encoding='utf-8').read()
wanted = {name.lower() for name in sys.argv[1:]}


def column(line):
    line = line.strip().rstrip(',')
    line = re.sub(r'\s+COLLATE NOCASE', '', line)
    line = re.sub(r'\s+CHECK \(.*\)$', '', line)
    name, rest = line.split(None, 1)
    if 'PRIMARY KEY AUTOINCREMENT' in rest:
        return f'{name} serial PRIMARY KEY'
    rest = re.sub(r'^TEXT\((\d+)\)', r'varchar(\1)', rest)
    rest = re.sub(r'^(MEMO|LONGTEXT|TEXT)\b', 'text', rest)
    rest = re.sub(r'^CURRENCY\b', 'numeric(19,4)', rest)
    rest = re.sub(r'^DATETIME\b', 'timestamp', rest)
    rest = re.sub(r'^BIT\b', 'smallint', rest)
    rest = re.sub(r'^DOUBLE\b', 'double precision', rest)
    rest = re.sub(r'^LONGBINARY\b', 'bytea', rest)
    return f'{name} {rest}'


for table in re.finditer(r'^CREATE TABLE (\w+) \((.*?)^\);', text, re.S | re.M):
    name, body = table.group(1), table.group(2)
    if name.lower() not in wanted:
        continue
    columns = [column(l) for l in body.splitlines() if l.strip() and not l.strip().startswith('--')]
    print(f'CREATE TABLE {name} (\n  ' + ',\n  '.join(columns) + '\n);')
for index in re.finditer(r'^CREATE (UNIQUE )?INDEX (\w+) ON (\w+) \((.*?)\)( WHERE .*)?;$', text, re.M):
    unique, name, table, cols, where = index.groups()
    if table.lower() not in wanted or 'CAST' in cols or '*' in cols:
        continue
    print(f'CREATE {unique or ""}INDEX {name} ON {table} ({cols}){where or ""};')
