#!/usr/bin/env python3
"""Keeps the folders of common/, server/ and client/ layered.

Every include that names a file by its path from the source root ("client/grid/DataGrid.h",
also a form's custom-widget <header>) must point into the same folder or into one the
including folder may use. A folder missing from the table fails too, so a new folder gets a
place in the layering before it gets code. Usage: check-includes.py [SOURCE_ROOT]
"""
import os
import re
import sys
import tempfile

# Which folders each folder may include from. A folder always may include its own files.
MAY_USE = {
    'common': [],
    'server/datamodule': ['common'],
    'server/maintenance': ['common', 'server/datamodule'],
    'server/hqlink': ['common', 'server/datamodule', 'server/maintenance'],
    'server/core': ['common', 'server/datamodule', 'server/maintenance', 'server/hqlink'],
    'server/qminit': ['common', 'server/datamodule', 'server/maintenance'],
    'client/grid': ['common'],
    'client/printing': ['common'],
    'client/core': ['common', 'client/grid', 'client/printing'],
    'client/camera': ['common', 'client/grid', 'client/printing', 'client/core'],
    'client/member': ['common', 'client/grid', 'client/printing', 'client/core', 'client/camera'],
    'client/counter': ['common', 'client/grid', 'client/printing', 'client/core', 'client/camera',
                       'client/member'],
    'client/backoffice': ['common', 'client/grid', 'client/printing', 'client/core', 'client/camera',
                          'client/member'],
    'client/app': ['common', 'client/grid', 'client/printing', 'client/core', 'client/camera',
                   'client/member', 'client/counter', 'client/backoffice'],
}

TOPS = ('common', 'server', 'client')
SOURCE_ENDINGS = ('.cpp', '.h', '.ui')
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]')
FORM_HEADER = re.compile(r'<header>\s*([^<\s]+)\s*</header>')


def folder_of(path):
    """The layering folder of a path from the source root: common, or top/second."""
    parts = path.split('/')
    if parts[0] == 'common':
        return 'common'
    return '/'.join(parts[:2]) if len(parts) > 2 else None


def table_problems(table):
    """A table that allows a cycle, or names a folder it does not list, is no layering."""
    problems = []
    for folder, uses in table.items():
        for used in uses:
            if used not in table:
                problems.append(f'layering table: {folder} may use {used}, which has no entry')
    state = {}

    def visit(folder, trail):
        if state.get(folder) == 'done':
            return
        if state.get(folder) == 'open':
            problems.append('layering table: cycle ' + ' -> '.join(trail[trail.index(folder):] + [folder]))
            return
        state[folder] = 'open'
        for used in table.get(folder, []):
            visit(used, trail + [folder])
        state[folder] = 'done'

    for folder in table:
        visit(folder, [])
    return problems


def includes_of(text, is_form):
    """(line number, included path) of every include and form header in a file."""
    for number, line in enumerate(text.splitlines(), 1):
        match = INCLUDE.match(line)
        if match:
            yield number, match.group(1)
        if is_form:
            for header in FORM_HEADER.findall(line):
                yield number, header


def check(root, table):
    """Returns (problems, number of cross-folder includes seen)."""
    problems = []
    crossings = 0
    unplaced = set()
    for top in TOPS:
        base = os.path.join(root, top)
        if not os.path.isdir(base):
            problems.append(f'{top}/: no such folder under {root}')
            continue
        for folder_path, dirs, files in os.walk(base):
            dirs.sort()
            for name in sorted(files):
                if not name.endswith(SOURCE_ENDINGS):
                    continue
                path = os.path.relpath(os.path.join(folder_path, name), root).replace(os.sep, '/')
                own = folder_of(path)
                if own not in table:
                    if own not in unplaced:
                        unplaced.add(own)
                        problems.append(f'{path}: folder {own or top} has no place in the layering table')
                    continue
                with open(os.path.join(root, path), encoding='utf-8', errors='replace') as f:
                    text = f.read()
                for number, included in includes_of(text, name.endswith('.ui')):
                    parts = included.split('/')
                    if '..' in parts:
                        problems.append(f'{path}:{number}: "{included}" climbs out of its folder; '
                                        'name the file from the source root')
                        continue
                    if parts[0] not in TOPS or len(parts) < 2:
                        continue
                    target = folder_of(included)
                    if target == own:
                        continue
                    crossings += 1
                    if target not in table.get(own, []):
                        allowed = ', '.join(table.get(own, [])) or 'nothing outside itself'
                        problems.append(f'{path}:{number}: {own} may not include "{included}" '
                                        f'({own} may use: {allowed})')
    return problems, crossings


def self_check():
    """The checker on a small tree: each planted fault is reported, the allowed includes are not."""
    cases = [
        # (file, its text, substring expected in a report, or None when it must pass)
        ('client/grid/Good.cpp', '#include "Good.h"\n#include "common/Currency.h"\n', None),
        ('client/core/Good.h', '#include "client/grid/DataGrid.h"\n', None),
        ('client/grid/UpQuoted.cpp', '#include "common/Currency.h"\n#include "client/core/Prompts.h"\n',
         'client/grid/UpQuoted.cpp:2:'),
        ('client/grid/UpAngle.cpp', '  #  include <client/core/UBase.h>\n', 'client/grid/UpAngle.cpp:1:'),
        ('client/printing/Sideways.h', '#include "client/grid/DataGrid.h"\n', 'client/printing/Sideways.h:1:'),
        ('client/core/Form.ui', '<ui>\n<header>client/member/MemberUi.h</header>\n</ui>\n',
         'client/core/Form.ui:2:'),
        ('client/core/Climb.cpp', '#include "../counter/BillUi.h"\n', 'client/core/Climb.cpp:1:'),
        ('common/Down.h', '#include "server/core/ServerCore.h"\n', 'common/Down.h:1:'),
        ('server/hqlink/Up.cpp', '#include "server/core/TFrmVozOvazer.h"\n', 'server/hqlink/Up.cpp:1:'),
        ('client/newroom/Any.cpp', '#include "common/Currency.h"\n', 'folder client/newroom has no place'),
    ]
    failures = []
    with tempfile.TemporaryDirectory() as root:
        os.makedirs(os.path.join(root, 'server'))
        for path, text, _ in cases:
            os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
            with open(os.path.join(root, path), 'w', encoding='utf-8') as f:
                f.write(text)
        problems, _ = check(root, MAY_USE)
        report = '\n'.join(problems)
        for path, _, expected in cases:
            if expected is None:
                if path in report:
                    failures.append(f'self-check: {path} is allowed but was reported')
            elif expected not in report:
                failures.append(f'self-check: {path} was not reported ("{expected}" missing)')
        if len(problems) != sum(1 for c in cases if c[2] is not None):
            failures.append('self-check: reports do not match the planted faults one to one:\n' + report)
    broken = dict(MAY_USE, **{'client/grid': ['common', 'client/core']})
    if not any('cycle' in p for p in table_problems(broken)):
        failures.append('self-check: a table with a cycle was not refused')
    return failures


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1
                           else os.path.join(os.path.dirname(__file__), '..', '..'))
    problems = table_problems(MAY_USE) + self_check()
    found, crossings = check(root, MAY_USE)
    problems += found
    if not found and crossings == 0:
        problems.append(f'no include between folders found under {root}: wrong source root?')
    for problem in problems:
        print(problem)
    if problems:
        print(f'{len(problems)} layering fault(s)')
        return 1
    print(f'layering kept: {crossings} includes between folders, all allowed')
    return 0


if __name__ == '__main__':
    sys.exit(main())
